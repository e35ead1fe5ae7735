// One opening of a kernel-streaming host's device, from the opener's side: the transport that the
// service's and the applications' proxies are built on. Every call is one request to the host,
// answered with the driver's status; several threads may call at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/NtStatus.h"
#include "platform/ks/KsMedia.h"
#include "platform/ks/KsStreamBuffer.h"
#include "platform/ks/KsWire.h"
#include "platform/sync/Handle.h"

namespace platform::ks {

struct KsPinInfo {
  uint32_t pin = 0;               // the opening's name of the pin
  uint32_t streamHeaderSize = 0;  // bytes of header each queued buffer carries
  uint32_t frames = 0;            // allocator framing the driver asks for
  uint32_t frameSize = 0;
};

struct KsCompletion {
  uint32_t pin = 0;
  uint64_t buffer = 0;
  NTSTATUS status = 0;
  uint32_t bytesUsed = 0;
  std::vector<uint8_t> header;  // the stream header as the driver left it
};

class KsClient {
public:
  // Connects to a host's socket (or adopts a connected descriptor, such as a loopback one) and
  // opens the device: the host makes the opening's filter. Null with *outStatus set on failure
  // (STATUS_OBJECT_NAME_NOT_FOUND when nothing listens, the host's status when it refused the
  // connection, such as STATUS_INSUFFICIENT_RESOURCES when it serves as many as it may).
  static std::unique_ptr<KsClient> Connect(const std::string& inSocketPath, NTSTATUS* outStatus = nullptr);
  static std::unique_ptr<KsClient> Adopt(int inConnectedFd, NTSTATUS* outStatus = nullptr);

  // Closes the opening (the host closes its pins and filter).
  ~KsClient();

  // A property request. On success a get's answer is in ioData and *outReturned holds its size; a
  // size query (ioData null or inDataLength 0) answers STATUS_BUFFER_OVERFLOW with the size in
  // *outReturned. A failed request leaves ioData untouched.
  NTSTATUS Property(const KSPROPERTY* inProperty, ULONG inPropertyLength, void* ioData, ULONG inDataLength,
                    ULONG* outReturned);

  // Enables an event, signalled through the given event handle (a duplicate travels to the host);
  // inCookie names the enabling for DisableEvent.
  NTSTATUS EnableEvent(const KSEVENT& inEvent, const sync::Handle& inEventHandle, uint64_t inCookie,
                       ULONG inDataLength = sizeof(KSEVENTDATA));
  NTSTATUS DisableEvent(uint64_t inCookie);

  NTSTATUS CreatePin(ULONG inPinFactoryId, const KSDATAFORMAT* inFormat, bool inWithClock, KsPinInfo& outPin);
  NTSTATUS SetPinState(uint32_t inPin, KSSTATE inState);
  NTSTATUS ClosePin(uint32_t inPin);

  // Queues the first inSize bytes of a buffer with its stream header (streamHeaderSize bytes);
  // the buffer is named inBufferId in its completion. With inGiveMemory the buffer's memory goes
  // with the request and the host keeps it for the pin and id; without, the host fills the memory
  // it was given for them before (STATUS_INVALID_HANDLE when it has none).
  NTSTATUS QueueBuffer(uint32_t inPin, uint64_t inBufferId, const KsStreamBuffer& inBuffer, uint32_t inSize,
                       const void* inHeader, uint32_t inHeaderSize, bool inGiveMemory = true);

  // Shares the pin's return board (a sealed memfd of at least 4 * inSlots bytes) with the host:
  // buffer id n, once its memory was given, is queued again by storing its size in 32-bit word n
  // of the board, without a request (a fresh stream header; the host takes it when the pin next
  // processes, and completes it at once with the reason when it cannot queue it).
  NTSTATUS GiveReturnBoard(uint32_t inPin, uint32_t inSlots, const KsStreamBuffer& inBoard);

  // The next completed buffer; false when none arrived within the time or the opening is gone.
  bool WaitCompletion(KsCompletion& outCompletion, int inTimeoutMs);

  // Whether the host is still there.
  bool IsConnected() const;
  // A manual-reset event set once the host has gone (the connection ended), for waits.
  const sync::Handle& DisconnectedEvent() const { return mDisconnected; }

private:
  explicit KsClient(int inFd);
  NTSTATUS Request(uint16_t inOp, const std::vector<uint8_t>& inPayload, std::vector<uint8_t>& outData,
                   ULONG* outInformation, const sync::Handle* inHandle = nullptr, int inDescriptor = -1);
  void ReadLoop();

  struct Reply {
    bool done = false;
    std::vector<uint8_t> payload;
  };

  wire::Channel mChannel;
  std::thread mReader;
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  bool mConnected = true;
  NTSTATUS mRefusal = STATUS_SUCCESS;  // the host's answer when it would not serve the opening
  uint32_t mNextId = 1;
  std::map<uint32_t, Reply*> mPending;
  std::deque<KsCompletion> mCompletions;
  sync::Handle mDisconnected;
};

}  // namespace platform::ks
