// The messages between the service control layer's callers, its supervisor (vek-scm) and the
// services it runs: sequenced packets on a Unix socket under the machine root, one request or
// report per packet, fields as little-endian 32-bit numbers and length-counted UTF-16 texts.
// Everything read from a packet is checked against the packet's length before use.
#pragma once

#include "platform/scm/ScmTypes.h"
#include "platform/wire/MessageReader.h"
#include "platform/wire/MessageWriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scm::wire {

// What a packet asks for. Callers' requests are answered by one packet that starts with a result
// code; a service's reports are not answered, except its greeting.
enum class Op : uint32_t {
  OpenManager = 1,
  OpenService,
  CreateService,
  CloseHandle,
  ChangeConfig,
  ChangeConfig2,
  QueryConfig,
  QueryConfig2,
  QueryStatus,
  Start,
  Control,
  Delete,
  // From a service process.
  Hello = 100,
  Status,
  RegisterDevices,
  UnregisterDevices,
  ControlDone,
  // From the supervisor to a service process.
  DeliverControl = 200
};

// The longest packet either side sends or accepts.
inline constexpr size_t kMaxPacket = 256 * 1024;
// The longest text a packet may carry, in UTF-16 units.
inline constexpr uint32_t kMaxText = 32767;

class Writer : public platform::wire::MessageWriter {
public:
  explicit Writer(Op inOp) { U32(static_cast<uint32_t>(inOp)); }
  Writer() = default;
  Writer& U32(uint32_t inValue);
  Writer& Text(std::u16string_view inText);
  Writer& Bytes(const void* inData, size_t inSize);
  Writer& Status(const SERVICE_STATUS& inStatus);
  Writer& Guid(const com::GUID& inGuid);
  // A count and that many texts; a count and that many actions (type, delay).
  Writer& Texts(const std::vector<std::u16string>& inTexts);
  Writer& Actions(const std::vector<SC_ACTION>& inActions);
  Writer& Config(const ServiceConfig& inConfig);
  const std::vector<uint8_t>& Data() const { return MessageWriter::Bytes(); }
};

// Reads fields in order; after the first field that does not fit, every read fails and Ok() is
// false, so a caller checks once at the end.
class Reader : public platform::wire::MessageReader {
public:
  using MessageReader::MessageReader;
  bool U32(uint32_t& outValue) { return Get(outValue); }
  bool Text(std::u16string& outText);
  bool Bytes(std::vector<uint8_t>& outBytes);
  bool Status(SERVICE_STATUS& outStatus);
  bool Guid(com::GUID& outGuid);
  bool Texts(std::vector<std::u16string>& outTexts);
  bool Actions(std::vector<SC_ACTION>& outActions);
  bool Config(ServiceConfig& outConfig);
};

// The supervisor's socket under the machine root in force (empty when the path is too long).
std::string SocketPath();

// Sends one packet; returns NO_ERROR or a Win32 code.
DWORD SendPacket(int inSocket, const std::vector<uint8_t>& inPacket);

// Receives one packet. ERROR_FILE_NOT_FOUND when the peer has gone, ERROR_INVALID_DATA for an
// oversized packet; without inWait, ERROR_NO_MORE_ITEMS when none is there.
DWORD ReceivePacket(int inSocket, std::vector<uint8_t>& outPacket, bool inWait = true);

// Connects to the supervisor; RPC_S_SERVER_UNAVAILABLE when none listens.
DWORD Connect(int& outSocket);

}  // namespace platform::scm::wire
