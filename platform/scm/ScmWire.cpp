#include "platform/scm/ScmWire.h"

#include "platform/machine/MachineRoot.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::scm::wire {

Writer& Writer::U32(uint32_t inValue) {
  Put(inValue);
  return *this;
}

Writer& Writer::Text(std::u16string_view inText) {
  const size_t length = inText.size() > kMaxText ? kMaxText : inText.size();
  U32(static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) Put(static_cast<uint16_t>(inText[i]));
  return *this;
}

Writer& Writer::Bytes(const void* inData, size_t inSize) {
  U32(static_cast<uint32_t>(inSize));
  PutBytes(inData, inSize);
  return *this;
}

Writer& Writer::Status(const SERVICE_STATUS& inStatus) {
  return U32(inStatus.dwServiceType)
      .U32(inStatus.dwCurrentState)
      .U32(inStatus.dwControlsAccepted)
      .U32(inStatus.dwWin32ExitCode)
      .U32(inStatus.dwServiceSpecificExitCode)
      .U32(inStatus.dwCheckPoint)
      .U32(inStatus.dwWaitHint);
}

Writer& Writer::Guid(const com::GUID& inGuid) {
  U32(inGuid.Data1).U32(inGuid.Data2).U32(inGuid.Data3);
  PutBytes(inGuid.Data4, 8);
  return *this;
}

Writer& Writer::Texts(const std::vector<std::u16string>& inTexts) {
  U32(static_cast<uint32_t>(inTexts.size()));
  for (const auto& text : inTexts) Text(text);
  return *this;
}

Writer& Writer::Actions(const std::vector<SC_ACTION>& inActions) {
  U32(static_cast<uint32_t>(inActions.size()));
  for (const SC_ACTION& action : inActions) U32(action.Type).U32(action.Delay);
  return *this;
}

Writer& Writer::Config(const ServiceConfig& inConfig) {
  U32(inConfig.mServiceType).U32(inConfig.mStartType).U32(inConfig.mErrorControl);
  Text(inConfig.mBinaryPathName).Text(inConfig.mLoadOrderGroup).Texts(inConfig.mDependencies);
  return Text(inConfig.mServiceStartName).Text(inConfig.mDisplayName);
}

bool Reader::Text(std::u16string& outText) {
  uint32_t length = 0;
  if (!U32(length)) return false;
  if (length > kMaxText) return Fail();
  const uint8_t* units = Take(size_t{length} * 2);
  if (units == nullptr) return false;
  outText.resize(length);
  for (uint32_t i = 0; i < length; ++i) outText[i] = static_cast<char16_t>(units[2 * i] | (units[2 * i + 1] << 8));
  return true;
}

bool Reader::Bytes(std::vector<uint8_t>& outBytes) {
  uint32_t size = 0;
  if (!U32(size)) return false;
  const uint8_t* bytes = Take(size);
  if (bytes == nullptr) return false;
  outBytes.assign(bytes, bytes + size);
  return true;
}

bool Reader::Status(SERVICE_STATUS& outStatus) {
  return U32(outStatus.dwServiceType) && U32(outStatus.dwCurrentState) &&
         U32(outStatus.dwControlsAccepted) && U32(outStatus.dwWin32ExitCode) &&
         U32(outStatus.dwServiceSpecificExitCode) && U32(outStatus.dwCheckPoint) &&
         U32(outStatus.dwWaitHint);
}

bool Reader::Guid(com::GUID& outGuid) {
  uint32_t d2 = 0, d3 = 0;
  if (!U32(outGuid.Data1) || !U32(d2) || !U32(d3) || !GetBytes(outGuid.Data4, 8)) return false;
  if (d2 > 0xFFFF || d3 > 0xFFFF) return Fail();
  outGuid.Data2 = static_cast<uint16_t>(d2);
  outGuid.Data3 = static_cast<uint16_t>(d3);
  return true;
}

bool Reader::Texts(std::vector<std::u16string>& outTexts) {
  uint32_t count = 0;
  outTexts.clear();
  if (!U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string text;
    if (!Text(text)) return false;
    outTexts.push_back(std::move(text));
  }
  return true;
}

bool Reader::Actions(std::vector<SC_ACTION>& outActions) {
  uint32_t count = 0;
  outActions.clear();
  if (!U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    SC_ACTION action{};
    if (!U32(action.Type) || !U32(action.Delay)) return false;
    outActions.push_back(action);
  }
  return true;
}

bool Reader::Config(ServiceConfig& outConfig) {
  return U32(outConfig.mServiceType) && U32(outConfig.mStartType) && U32(outConfig.mErrorControl) &&
         Text(outConfig.mBinaryPathName) && Text(outConfig.mLoadOrderGroup) && Texts(outConfig.mDependencies) &&
         Text(outConfig.mServiceStartName) && Text(outConfig.mDisplayName);
}

std::string SocketPath() {
  std::string path = machine::SubPath("scm/scm.sock");
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
  return path;
}

DWORD SendPacket(int inSocket, const std::vector<uint8_t>& inPacket) {
  if (inPacket.size() > kMaxPacket) return ERROR_INVALID_PARAMETER;
  for (;;) {
    const ssize_t sent = send(inSocket, inPacket.data(), inPacket.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(inPacket.size())) return NO_ERROR;
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 && (errno == EPIPE || errno == ECONNRESET) ? ERROR_FILE_NOT_FOUND
                                                               : com::ERROR_GEN_FAILURE;
  }
}

DWORD ReceivePacket(int inSocket, std::vector<uint8_t>& outPacket, bool inWait) {
  outPacket.resize(kMaxPacket + 1);
  for (;;) {
    const ssize_t got = recv(inSocket, outPacket.data(), outPacket.size(), MSG_TRUNC | (inWait ? 0 : MSG_DONTWAIT));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      outPacket.clear();
      return com::ERROR_NO_MORE_ITEMS;
    }
    if (got == 0 || (got < 0 && errno == ECONNRESET)) {
      outPacket.clear();
      return ERROR_FILE_NOT_FOUND;
    }
    if (got < 0) {
      outPacket.clear();
      return com::ERROR_GEN_FAILURE;
    }
    if (static_cast<size_t>(got) > kMaxPacket) {
      outPacket.clear();
      return ERROR_INVALID_DATA;
    }
    outPacket.resize(static_cast<size_t>(got));
    return NO_ERROR;
  }
}

DWORD Connect(int& outSocket) {
  outSocket = -1;
  const std::string path = SocketPath();
  if (path.empty()) return RPC_S_SERVER_UNAVAILABLE;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return com::ERROR_GEN_FAILURE;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : RPC_S_SERVER_UNAVAILABLE;
  }
  outSocket = fd;
  return NO_ERROR;
}

}  // namespace platform::scm::wire
