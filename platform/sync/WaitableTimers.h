// Waitable timers: timerfds on the monotonic clock. A synchronisation timer (auto-reset) is
// consumed by the wait that returns it; a notification timer (manual-reset) stays signalled until
// it is set again.
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>

namespace platform::sync {

uint32_t CreateWaitableTimer(Handle& outTimer, bool inManualReset);

// Arms the timer. A negative due time is relative, in 100 ns units; a positive one is an absolute
// UTC time in 100 ns units since 1601-01-01 (a time gone by fires at once). A period in
// milliseconds above 0 re-arms it after each expiry. Setting a timer clears its signalled state.
uint32_t SetWaitableTimer(const Handle& inTimer, int64_t inDueTime, uint32_t inPeriodMilliseconds);

// Disarms the timer.
uint32_t CancelWaitableTimer(const Handle& inTimer);

}  // namespace platform::sync
