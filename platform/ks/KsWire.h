// The messages between a kernel-streaming host and the processes that open its device, over one
// stream socket per opening. Every message is a 16-byte header and a payload. An event to signal
// travels as one handle-passing message of the sync layer right after its message; a stream
// buffer's memory (a sealed memfd) travels attached to its message's header. Requests are answered
// by a Reply with the same id; completed stream buffers arrive unasked.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sync/Handle.h"

namespace platform::ks::wire {

inline constexpr uint32_t kMagic = 0x31534B56;  // "VKS1"
inline constexpr uint32_t kMaxPayload = 16u << 20;

enum Op : uint16_t {
  kOpen = 1,            // creates the opening's filter
  kProperty = 2,        // u32 property length, u32 data length, property bytes, data bytes (set)
  kEventEnable = 3,     // KSEVENT (24), u64 cookie, u32 notification type, u32 data length; + event
  kEventDisable = 4,    // u64 cookie
  kPinCreate = 5,       // u32 pin factory id, u32 flags, format bytes
  kPinSetState = 6,     // u32 pin, i32 state
  kPinClose = 7,        // u32 pin
  kPinQueueBuffer = 8,  // u32 pin, u64 buffer id, u32 size, header bytes; + the buffer's memfd
  kReply = 0x100,       // i32 status, u32 information, data bytes
  kCompleted = 0x101,   // u32 pin, u64 buffer id, i32 status, u32 bytes used, header bytes
};

inline constexpr uint16_t kFlagHandlesFollow = 0x1;
inline constexpr uint16_t kFlagDescriptorAttached = 0x2;
inline constexpr uint32_t kPinFlagHasClock = 0x1;

struct Header {
  uint32_t magic;
  uint16_t op;
  uint16_t flags;
  uint32_t id;
  uint32_t payloadSize;
};
static_assert(sizeof(Header) == 16);

// Appends and reads little-endian fields (the host and its openers share one machine).
class Writer {
public:
  template <typename T>
  Writer& Put(const T& inValue) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&inValue);
    mBytes.insert(mBytes.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  Writer& PutBytes(const void* inData, size_t inSize) {
    const auto* bytes = static_cast<const uint8_t*>(inData);
    if (inSize != 0) mBytes.insert(mBytes.end(), bytes, bytes + inSize);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
  std::vector<uint8_t> mBytes;
};

class Reader {
public:
  Reader(const uint8_t* inData, size_t inSize) : mData(inData), mRemaining(inSize) {}
  template <typename T>
  bool Get(T& outValue) {
    if (mRemaining < sizeof(T)) return false;
    std::memcpy(&outValue, mData, sizeof(T));
    mData += sizeof(T);
    mRemaining -= sizeof(T);
    return true;
  }
  // A view of the next inSize bytes; null when fewer remain.
  const uint8_t* Take(size_t inSize) {
    if (mRemaining < inSize) return nullptr;
    const uint8_t* data = mData;
    mData += inSize;
    mRemaining -= inSize;
    return data;
  }
  size_t Remaining() const { return mRemaining; }
  const uint8_t* Rest() const { return mData; }

private:
  const uint8_t* mData;
  size_t mRemaining;
};

// One side of a connection. Sends are whole messages under one lock, so several threads can send;
// receiving is done by one thread.
class Channel {
public:
  explicit Channel(int inFd) : mFd(inFd) {}
  int Fd() const { return mFd; }

  // Sends a message, then the handle (when given) as the message that follows it; a descriptor
  // (when not -1) goes attached to the message itself. False when the connection is gone.
  bool Send(uint16_t inOp, uint32_t inId, const std::vector<uint8_t>& inPayload,
            const sync::Handle* inHandle = nullptr, int inDescriptor = -1);

  // Receives the next message with its handle (kFlagHandlesFollow) or attached descriptor
  // (kFlagDescriptorAttached; the caller owns it, -1 otherwise). Descriptors a message did not
  // announce are closed. False on end of connection or a malformed message (the caller then
  // drops the connection).
  bool Receive(Header& outHeader, std::vector<uint8_t>& outPayload, sync::Handle& outHandle, int& outDescriptor);

private:
  int mFd;
  std::mutex mSendMutex;
};

}  // namespace platform::ks::wire
