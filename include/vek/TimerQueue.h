// The process-wide list of delayed callbacks. Each entry has a due time on the queue's own
// millisecond clock, an owned callback and a key; a key names at most one entry. A runner thread
// (started with the first schedule) invokes each callback when it falls due, outside the queue's
// lock, and deletes it; a callback may schedule and cancel, its own key included.
#pragma once

#include "vek/VirtualCallback.h"

#include <memory>

namespace vek {

class TimerQueue {
public:
  // The earliest due time of an empty queue.
  static constexpr double kNever = 922337203685477.625;

  // A new key; the first is 1.
  static int NewKey();
  // Milliseconds on the queue's clock, which starts with the process.
  static double Now();

  // Schedules a callback. A negative due time is a delay from now (-25: in 25 ms); zero or more is
  // a time on the queue's clock. An entry with the key that is due later is moved to the new time
  // with the new callback; one due earlier or at the same time is left alone and the new callback
  // deleted. Sets the wake event when the earliest due time moved earlier.
  static void Schedule(double inDue, std::unique_ptr<VirtualCallback<void>> inCallback, int inKey);

  // Removes the entry with the key (deleting its callback); when a callback of that key is being
  // run on another thread, returns after it has ended.
  static void Cancel(int inKey);

  // Sets the wake event.
  static void Wake();

  // For tests: the due time of the entry with the key (kNever when none), the number of entries,
  // the keys in order, and how often the wake event was set.
  static double DueTimeOf(int inKey);
  static int EntryCount();
  static int KeyAt(int inPosition);
  static unsigned WakeCount();
};

}  // namespace vek
