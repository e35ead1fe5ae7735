#include "platform/ks/KsWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/sync/HandlePassing.h"
#include "platform/sync/SyncCodes.h"
#include "platform/wire/DescriptorPassing.h"

namespace platform::ks::wire {

namespace {

bool SendAll(int inFd, const void* inData, size_t inSize) {
  const auto* bytes = static_cast<const uint8_t*>(inData);
  while (inSize > 0) {
    ssize_t sent = ::send(inFd, bytes, inSize, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += sent;
    inSize -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int inFd, void* outData, size_t inSize) {
  auto* bytes = static_cast<uint8_t*>(outData);
  while (inSize > 0) {
    ssize_t got = ::recv(inFd, bytes, inSize, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    bytes += got;
    inSize -= static_cast<size_t>(got);
  }
  return true;
}

// Marks a message under way for as long as it lives.
class BusyScope {
public:
  explicit BusyScope(std::atomic<int64_t>& ioSince) : mSince(ioSince) {}
  void Start() { mSince = MonotonicMilliseconds(); }
  ~BusyScope() { mSince = 0; }

private:
  std::atomic<int64_t>& mSince;
};

// Memory a connection keeps between messages; more is given back.
constexpr size_t kKeptPayloadBytes = 64u << 10;

}  // namespace

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

uint32_t MaxPayload(Side inReceiver, uint16_t inOp) {
  constexpr uint32_t kUnknown = 64;
  if (inReceiver == Side::Opener) {
    switch (inOp) {
      case kReply: return 8 + kMaxPropertyBytes;
      case kCompleted: return 20 + kMaxStreamHeaderBytes;
      case kRefused: return 4;
      default: return kUnknown;
    }
  }
  switch (inOp) {
    case kOpen: return 4;
    case kProperty: return 8 + kMaxFormatBytes + kMaxPropertyBytes;
    case kEventEnable: return 24 + 8 + 4 + 4;
    case kEventDisable: return 8;
    case kPinCreate: return 8 + kMaxFormatBytes;
    case kPinSetState: return 8;
    case kPinClose: return 4;
    case kPinQueueBuffer: return 16 + kMaxStreamHeaderBytes;
    case kPinReturnBoard: return 8;
    default: return kUnknown;
  }
}

int64_t Channel::BusySince() const {
  const int64_t receiving = mReceivingSince.load(), sending = mSendingSince.load();
  if (receiving == 0) return sending;
  if (sending == 0) return receiving;
  return std::min(receiving, sending);
}

bool Channel::Send(uint16_t inOp, uint32_t inId, const std::vector<uint8_t>& inPayload,
                   const sync::Handle* inHandle, int inDescriptor) {
  if (inPayload.size() > kMaxPayload) return false;
  uint16_t flags = static_cast<uint16_t>((inHandle != nullptr ? kFlagHandlesFollow : 0) |
                                         (inDescriptor >= 0 ? kFlagDescriptorAttached : 0));
  Header header{kMagic, inOp, flags, inId, static_cast<uint32_t>(inPayload.size())};
  std::lock_guard lock(mSendMutex);
  BusyScope busy(mSendingSince);
  busy.Start();
  // Header and payload in one call, the descriptor riding on the header's bytes: the receiver
  // wakes once for the whole message.
  const iovec pieces[] = {{&header, sizeof header}, {const_cast<uint8_t*>(inPayload.data()), inPayload.size()}};
  const std::span<const iovec> gathered(pieces, inPayload.empty() ? 1 : 2);
  const int descriptors[] = {inDescriptor};
  const ssize_t sent = ::platform::wire::SendWithDescriptors(
      mFd, gathered, inDescriptor >= 0 ? std::span<const int>(descriptors) : std::span<const int>());
  if (sent < 0) return false;
  // A signal can cut a send short; the rest follows.
  size_t done = static_cast<size_t>(sent);
  for (const iovec& piece : gathered) {
    if (done >= piece.iov_len) {
      done -= piece.iov_len;
      continue;
    }
    if (!SendAll(mFd, static_cast<const uint8_t*>(piece.iov_base) + done, piece.iov_len - done)) return false;
    done = 0;
  }
  if (inHandle != nullptr) {
    const sync::Handle* handles[] = {inHandle};
    if (sync::SendHandles(mFd, handles) != sync::kSuccess) return false;
  }
  return true;
}

bool Channel::Receive(Header& outHeader, std::vector<uint8_t>& outPayload, sync::Handle& outHandle,
                      int& outDescriptor) {
  outHandle.Close();
  outDescriptor = -1;
  // The header with whatever descriptors came attached to it. A connection waits for its next
  // message as long as it likes; once one starts, it is watched.
  BusyScope busy(mReceivingSince);
  // Waits in poll, not in the read: a reader asleep in a read of a Unix stream socket is woken
  // whenever the peer takes a message this side sent (its room to write grows), so a connection
  // that streams frames to its peer would pay a wake-up per frame for nothing.
  pollfd readable{mFd, POLLIN, 0};
  while (::poll(&readable, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  std::vector<int> descriptors;
  const ssize_t got = ::platform::wire::ReceiveWithDescriptors(mFd, &outHeader, sizeof outHeader, 8, descriptors);
  if (got > 0) busy.Start();
  auto fail = [&descriptors] {
    for (int fd : descriptors) ::close(fd);
    return false;
  };
  if (got <= 0) return fail();
  if (static_cast<size_t>(got) < sizeof outHeader &&
      !ReceiveAll(mFd, reinterpret_cast<uint8_t*>(&outHeader) + got, sizeof outHeader - static_cast<size_t>(got))) {
    return fail();
  }
  if (outHeader.magic != kMagic || outHeader.payloadSize > MaxPayload(mSide, outHeader.op)) return fail();
  bool wantsDescriptor = (outHeader.flags & kFlagDescriptorAttached) != 0;
  if (descriptors.size() != (wantsDescriptor ? 1u : 0u)) return fail();
  if (!ReceivePayload(outHeader.payloadSize, outPayload)) return fail();
  if (outHeader.flags & kFlagHandlesFollow) {
    std::vector<sync::Handle> handles;
    std::vector<uint8_t> extra;
    if (sync::ReceiveHandles(mFd, handles, extra) != sync::kSuccess) return fail();
    if (handles.size() != 1 || !extra.empty()) return fail();
    outHandle = std::move(handles[0]);
  }
  if (wantsDescriptor) outDescriptor = descriptors[0];
  return true;
}

bool Channel::ReceivePayload(uint32_t inSize, std::vector<uint8_t>& outPayload) {
  outPayload.clear();
  if (outPayload.capacity() > kKeptPayloadBytes) std::vector<uint8_t>().swap(outPayload);
  size_t have = 0;
  while (have < inSize) {
    const size_t piece = std::min<size_t>(inSize - have, kPieceBytes);
    if (outPayload.capacity() < have + piece) {
      outPayload.reserve(std::min<size_t>(inSize, std::max(2 * outPayload.capacity(), have + piece)));
    }
    outPayload.resize(have + piece);
    ssize_t got;
    do got = ::recv(mFd, outPayload.data() + have, piece, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
    outPayload.resize(have);
  }
  return true;
}

}  // namespace platform::ks::wire
