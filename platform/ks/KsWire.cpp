#include "platform/ks/KsWire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sync/HandlePassing.h"
#include "platform/sync/SyncCodes.h"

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

}  // namespace

bool Channel::Send(uint16_t inOp, uint32_t inId, const std::vector<uint8_t>& inPayload,
                   const sync::Handle* inHandle) {
  if (inPayload.size() > kMaxPayload) return false;
  Header header{kMagic, inOp, static_cast<uint16_t>(inHandle != nullptr ? kFlagHandlesFollow : 0), inId,
                static_cast<uint32_t>(inPayload.size())};
  std::lock_guard lock(mSendMutex);
  if (!SendAll(mFd, &header, sizeof header)) return false;
  if (!inPayload.empty() && !SendAll(mFd, inPayload.data(), inPayload.size())) return false;
  if (inHandle != nullptr) {
    const sync::Handle* handles[] = {inHandle};
    if (sync::SendHandles(mFd, handles) != sync::kSuccess) return false;
  }
  return true;
}

bool Channel::Receive(Header& outHeader, std::vector<uint8_t>& outPayload, sync::Handle& outHandle) {
  outHandle.Close();
  if (!ReceiveAll(mFd, &outHeader, sizeof outHeader)) return false;
  if (outHeader.magic != kMagic || outHeader.payloadSize > kMaxPayload) return false;
  outPayload.resize(outHeader.payloadSize);
  if (outHeader.payloadSize != 0 && !ReceiveAll(mFd, outPayload.data(), outPayload.size())) return false;
  if (outHeader.flags & kFlagHandlesFollow) {
    std::vector<sync::Handle> handles;
    std::vector<uint8_t> extra;
    if (sync::ReceiveHandles(mFd, handles, extra) != sync::kSuccess) return false;
    if (handles.size() != 1 || !extra.empty()) return false;
    outHandle = std::move(handles[0]);
  }
  return true;
}

}  // namespace platform::ks::wire
