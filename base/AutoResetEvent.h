// An auto-reset event inside one process: Set wakes one waiter, a wait consumes the signal. A waiter
// may spin for a short while before it sleeps, which keeps the hand-over between the pool's
// threads in the microseconds when work follows work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vek::detail {

class AutoResetEvent {
public:
  // inSpin: how long a wait looks at the flag before it sleeps (0: sleep at once).
  explicit AutoResetEvent(std::chrono::microseconds inSpin = std::chrono::microseconds(0));
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits without time-out.
  void Wait();
  // Waits up to the time given; true when the event was signalled (and is consumed).
  bool WaitFor(std::chrono::nanoseconds inTimeout);

private:
  bool TryConsume() { return mSignalled.exchange(false); }
  bool Spin();

  std::atomic<bool> mSignalled{false};
  std::atomic<int> mSleepers{0};
  std::mutex mLock;
  std::condition_variable mWake;
  std::chrono::microseconds mSpin;
};

}  // namespace vek::detail
