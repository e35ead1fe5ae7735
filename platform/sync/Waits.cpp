#include "platform/sync/Waits.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <array>

namespace platform::sync {

using detail::HandleAccess;

namespace {

// How often a wait that includes a /proc process handle looks at it.
constexpr int64_t kFallbackSliceNanos = 10 * 1000000LL;

uint32_t Fail(uint32_t* outError, uint32_t inError) {
  if (outError) *outError = inError;
  return kWaitFailed;
}

bool IsFallback(const Handle& inHandle) {
  return inHandle.Type() == HandleType::Process && (HandleAccess::Flags(inHandle) & detail::kFlagProcFallback);
}

// Takes a signalled object for this waiter; false when another waiter consumed it first.
bool Claim(const Handle& inHandle) {
  switch (inHandle.Type()) {
    case HandleType::Event: return inHandle.IsManualReset() || detail::ConsumeEvent(inHandle);
    case HandleType::Timer: return inHandle.IsManualReset() || detail::ConsumeTimer(inHandle);
    default: return true;
  }
}

}  // namespace

uint32_t WaitForOne(const Handle& inHandle, uint32_t inMilliseconds, uint32_t* outError) {
  if (inHandle.IsValid() && inHandle.Type() == HandleType::Mutex) {
    uint32_t error = kSuccess;
    const uint32_t result = detail::AcquireMutex(inHandle, inMilliseconds, error);
    if (result == kWaitFailed) return Fail(outError, error);
    return result;
  }
  const Handle* one[] = {&inHandle};
  return WaitForAny(std::span<const Handle* const>(one), inMilliseconds, outError);
}

uint32_t WaitForAny(std::initializer_list<const Handle*> inHandles, uint32_t inMilliseconds,
                    uint32_t* outError) {
  return WaitForAny(std::span<const Handle* const>(inHandles.begin(), inHandles.size()), inMilliseconds,
                    outError);
}

uint32_t WaitForAny(std::span<const Handle* const> inHandles, uint32_t inMilliseconds, uint32_t* outError) {
  if (inHandles.empty() || inHandles.size() > kMaximumWaitObjects) return Fail(outError, kErrorInvalidParameter);
  std::array<pollfd, kMaximumWaitObjects> polls {};  // on the stack: waits are frequent
  bool anyFallback = false;
  for (size_t i = 0; i < inHandles.size(); ++i) {
    const Handle* handle = inHandles[i];
    if (!handle || !handle->IsValid()) return Fail(outError, kErrorInvalidHandle);
    switch (handle->Type()) {
      case HandleType::Event:
      case HandleType::Timer:
      case HandleType::Process: break;
      case HandleType::Mutex:
        // A lock file has nothing to poll; a mutex is waited on alone.
        if (inHandles.size() == 1) return WaitForOne(*handle, inMilliseconds, outError);
        return Fail(outError, kErrorNotSupported);
      default: return Fail(outError, kErrorInvalidHandle);
    }
    if (IsFallback(*handle)) {
      anyFallback = true;
      polls[i] = pollfd{-1, 0, 0};  // poll skips it; checked by hand each slice
    } else {
      polls[i] = pollfd{handle->Fd(), POLLIN, 0};
    }
  }

  const bool infinite = inMilliseconds == kInfinite;
  const int64_t deadline = detail::MonotonicNanos() + static_cast<int64_t>(infinite ? 0 : inMilliseconds) * 1000000;
  for (;;) {
    int64_t slice = -1;  // no limit
    if (!infinite) slice = std::max<int64_t>(0, deadline - detail::MonotonicNanos());
    if (anyFallback) slice = slice < 0 ? kFallbackSliceNanos : std::min(slice, kFallbackSliceNanos);
    timespec timeout {};
    if (slice >= 0) {
      timeout.tv_sec = slice / 1000000000;
      timeout.tv_nsec = slice % 1000000000;
    }
    for (size_t i = 0; i < inHandles.size(); ++i) polls[i].revents = 0;
    const int ready = ppoll(polls.data(), inHandles.size(), slice >= 0 ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) return Fail(outError, ErrorFromErrno(errno));
    if (ready > 0 || anyFallback) {
      for (size_t i = 0; i < inHandles.size(); ++i) {
        const Handle& handle = *inHandles[i];
        bool signalled = false;
        if (IsFallback(handle)) {
          signalled = detail::ProcessHasEnded(handle);
        } else {
          if (polls[i].revents & POLLNVAL) return Fail(outError, kErrorInvalidHandle);
          signalled = polls[i].revents & (POLLIN | POLLHUP | POLLERR);
        }
        // The lowest signalled index wins; when another waiter took it first, the next one may.
        if (signalled && Claim(handle)) return kWaitObject0 + static_cast<uint32_t>(i);
      }
    }
    if (!infinite && detail::MonotonicNanos() >= deadline) return kWaitTimeout;
  }
}

}  // namespace platform::sync
