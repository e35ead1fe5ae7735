// The messages between a kernel-streaming host and the processes that open its device, over one
// stream socket per opening. Every message is a 16-byte header and a payload. An event to signal
// travels as one handle-passing message of the sync layer right after its message; a stream
// buffer's memory (a sealed memfd) travels attached to its message's header the first time its
// buffer is queued on a pin (the host keeps it for that pin and buffer id, so frames pass no
// descriptors). A streaming opener hands its buffers back through a return board it shares with
// the host, so a frame costs its connection one completion and no request. Requests are answered
// by a Reply with the same id; completed stream buffers arrive unasked.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sync/Handle.h"
#include "platform/wire/MessageReader.h"
#include "platform/wire/MessageWriter.h"

namespace platform::ks::wire {

inline constexpr uint32_t kMagic = 0x31534B56;  // "VKS1"
// What one message may carry. A payload is read in pieces into memory that grows as its bytes
// arrive, so an announced size costs nothing until the bytes come, and never more than its kind's
// maximum (MaxPayload).
inline constexpr uint32_t kMaxPayload = 16u << 20;
inline constexpr uint32_t kMaxPropertyBytes = 4u << 20;  // property or data bytes of one request
inline constexpr uint32_t kMaxFormatBytes = 64u << 10;   // a pin's format, a property's identifier
inline constexpr uint32_t kMaxStreamHeaderBytes = 4096;  // a stream header with its extensions
inline constexpr uint32_t kPieceBytes = 64u << 10;        // payload bytes read at a time

enum Op : uint16_t {
  kOpen = 1,            // creates the opening's filter
  kProperty = 2,        // u32 property length, u32 data length, property bytes, data bytes (set)
  kEventEnable = 3,     // KSEVENT (24), u64 cookie, u32 notification type, u32 data length; + event
  kEventDisable = 4,    // u64 cookie
  kPinCreate = 5,       // u32 pin factory id, u32 flags, format bytes
  kPinSetState = 6,     // u32 pin, i32 state
  kPinClose = 7,        // u32 pin
  kPinQueueBuffer = 8,  // u32 pin, u64 buffer id, u32 size, header bytes; + the buffer's memfd, or none
                        // for the memory given for that id on that pin before
  kPinReturnBoard = 9,  // u32 pin, u32 slots; + a sealed memfd of at least 4 * slots bytes, the pin's
                        // return board: the opener queues buffer id n again (with the memory given
                        // for it before and a fresh header) by storing its size in 32-bit word n,
                        // with no request; the host takes it when the pin next processes
  kReply = 0x100,       // i32 status, u32 information, data bytes
  kCompleted = 0x101,   // u32 pin, u64 buffer id, i32 status, u32 bytes used, header bytes
  kRefused = 0x102,     // i32 status: the host takes no more openings now; the connection ends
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

// Which end of a connection receives: the host receives requests, an opener replies, completed
// buffers and refusals.
enum class Side { Host, Opener };

// The largest payload a message of the kind may carry towards that side (kinds the side does not
// know may carry a little, so that they are answered rather than cut off).
uint32_t MaxPayload(Side inReceiver, uint16_t inOp);

// The payload's fields, little-endian (the host and its openers share one machine).
using Writer = platform::wire::MessageWriter;
using Reader = platform::wire::MessageReader;

// One side of a connection. Sends are whole messages under one lock, so several threads can send;
// receiving is done by one thread.
class Channel {
public:
  explicit Channel(int inFd, Side inSide = Side::Opener) : mFd(inFd), mSide(inSide) {}
  int Fd() const { return mFd; }

  // When the message under way in either direction started (CLOCK_MONOTONIC milliseconds), or 0
  // while none is: a peer that stops half-way through a message, or stops reading, holds the
  // connection only as long as the one watching this allows.
  int64_t BusySince() const;

  // Sends a message, then the handle (when given) as the message that follows it; a descriptor
  // (when not -1) goes attached to the message itself. False when the connection is gone.
  bool Send(uint16_t inOp, uint32_t inId, const std::vector<uint8_t>& inPayload,
            const sync::Handle* inHandle = nullptr, int inDescriptor = -1);

  // Receives the next message with its handle (kFlagHandlesFollow) or attached descriptor
  // (kFlagDescriptorAttached; the caller owns it, -1 otherwise). Descriptors a message did not
  // announce are closed. False on end of connection or a malformed message (the caller then
  // drops the connection). A payload larger than its kind's maximum is malformed. Memory kept
  // from a large earlier payload is given back first.
  bool Receive(Header& outHeader, std::vector<uint8_t>& outPayload, sync::Handle& outHandle, int& outDescriptor);

private:
  bool ReceivePayload(uint32_t inSize, std::vector<uint8_t>& outPayload);

  int mFd;
  Side mSide;
  std::mutex mSendMutex;
  std::atomic<int64_t> mReceivingSince{0};
  std::atomic<int64_t> mSendingSince{0};
};

// CLOCK_MONOTONIC in milliseconds (never 0).
int64_t MonotonicMilliseconds();

}  // namespace platform::ks::wire
