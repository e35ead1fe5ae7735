#include "platform/sync/WaitableTimers.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

timespec FromNanos(int64_t inNanos) {
  timespec value {};
  value.tv_sec = static_cast<time_t>(inNanos / 1000000000);
  value.tv_nsec = static_cast<long>(inNanos % 1000000000);
  return value;
}

bool IsTimer(const Handle& inTimer) { return inTimer.IsValid() && inTimer.Type() == HandleType::Timer; }

}  // namespace

uint32_t CreateWaitableTimer(Handle& outTimer, bool inManualReset) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  outTimer = HandleAccess::Make(fd, HandleType::Timer, inManualReset ? detail::kFlagManualReset : 0);
  return kSuccess;
}

uint32_t SetWaitableTimer(const Handle& inTimer, int64_t inDueTime, uint32_t inPeriodMilliseconds) {
  if (!IsTimer(inTimer)) return kErrorInvalidHandle;
  int64_t delayNanos = 0;
  if (inDueTime < 0) {
    if (inDueTime < INT64_MIN / 100 + 1) return kErrorInvalidParameter;
    delayNanos = -inDueTime * 100;
  } else {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t now100 = kEpochDifference + static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    if (inDueTime > now100) {
      const int64_t ahead = inDueTime - now100;
      if (ahead > INT64_MAX / 100) return kErrorInvalidParameter;
      delayNanos = ahead * 100;
    }
  }
  // A zero value would disarm the timer; a due time that has passed fires at once instead.
  if (delayNanos <= 0) delayNanos = 1;
  itimerspec spec {};
  spec.it_value = FromNanos(delayNanos);
  spec.it_interval = FromNanos(static_cast<int64_t>(inPeriodMilliseconds) * 1000000);
  if (timerfd_settime(inTimer.Fd(), 0, &spec, nullptr) != 0) return ErrorFromErrno(errno);
  return kSuccess;
}

uint32_t CancelWaitableTimer(const Handle& inTimer) {
  if (!IsTimer(inTimer)) return kErrorInvalidHandle;
  itimerspec spec {};
  if (timerfd_settime(inTimer.Fd(), 0, &spec, nullptr) != 0) return ErrorFromErrno(errno);
  return kSuccess;
}

namespace detail {

bool ConsumeTimer(const Handle& inTimer) {
  uint64_t expirations = 0;
  return ReadRetrying(inTimer.Fd(), &expirations, sizeof expirations) == sizeof expirations;
}

}  // namespace detail

}  // namespace platform::sync
