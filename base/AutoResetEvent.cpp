#include "base/AutoResetEvent.h"

#include "base/Doorbell.h"

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEK_CPU_RELAX() _mm_pause()
#else
#define VEK_CPU_RELAX() std::this_thread::yield()
#endif

namespace vek::detail {

AutoResetEvent::AutoResetEvent(std::chrono::microseconds inSpin) : mSpin(inSpin) {}

void AutoResetEvent::Set() {
  mSignalled.store(true);
  // A sleeper counts itself before it looks at the flag, so one of the two sides sees the other.
  if (mSleepers.load() > 0) {
    std::lock_guard<std::mutex> guard(mLock);
    mWake.notify_one();
  }
}

void AutoResetEvent::Reset() { mSignalled.store(false); }

bool AutoResetEvent::Spin() {
  if (mSpin.count() <= 0 || !SpinningHelps()) return false;
  const auto until = std::chrono::steady_clock::now() + mSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (mSignalled.load(std::memory_order_relaxed) && TryConsume()) return true;
      VEK_CPU_RELAX();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void AutoResetEvent::Wait() {
  if (TryConsume() || Spin()) return;
  std::unique_lock<std::mutex> lock(mLock);
  mSleepers.fetch_add(1);
  while (!TryConsume()) mWake.wait(lock);
  mSleepers.fetch_sub(1);
}

bool AutoResetEvent::WaitFor(std::chrono::nanoseconds inTimeout) {
  if (TryConsume()) return true;
  // A day is as good as forever to a caller, and keeps the deadline from overflowing.
  const auto timeout = std::min<std::chrono::nanoseconds>(inTimeout, std::chrono::hours(24));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mLock);
  mSleepers.fetch_add(1);
  bool got = false;
  while (!(got = TryConsume())) {
    if (mWake.wait_until(lock, deadline) == std::cv_status::timeout) {
      got = TryConsume();
      break;
    }
  }
  mSleepers.fetch_sub(1);
  return got;
}

}  // namespace vek::detail
