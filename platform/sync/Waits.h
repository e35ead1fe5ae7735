// Waits. One poll covers any mix of events, timers and process handles. A wait for any returns the
// lowest signalled index and consumes only that object (an auto-reset event or timer); the others
// stay as they are for the next wait.
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace platform::sync {

// Waits for one handle: an event, a timer, a process or a mutex. Returns kWaitObject0,
// kWaitAbandoned0 (a mutex whose holder died; it is owned now), kWaitTimeout, or kWaitFailed with
// *outError set (kErrorInvalidHandle for a closed handle or one that cannot be waited on).
uint32_t WaitForOne(const Handle& inHandle, uint32_t inMilliseconds, uint32_t* outError = nullptr);

// Waits for any of 1 to kMaximumWaitObjects handles (no mutexes). Returns kWaitObject0 + index,
// kWaitTimeout, or kWaitFailed with *outError set.
uint32_t WaitForAny(std::span<const Handle* const> inHandles, uint32_t inMilliseconds,
                    uint32_t* outError = nullptr);
uint32_t WaitForAny(std::initializer_list<const Handle*> inHandles, uint32_t inMilliseconds,
                    uint32_t* outError = nullptr);

}  // namespace platform::sync
