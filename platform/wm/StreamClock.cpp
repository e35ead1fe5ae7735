#include "platform/wm/StreamClock.h"

#include <cmath>

namespace platform::wm {

void StreamClock::Start(int64_t inTime, double inRate, Clock::time_point inNow) {
  mBase = inTime;
  mBaseReal = inNow;
  mRate = inRate > 0 ? inRate : 1.0;
  mRunning = true;
}

void StreamClock::Freeze(Clock::time_point inNow) {
  mBase = Now(inNow);
  mBaseReal = inNow;
  mRunning = false;
}

void StreamClock::Resume(Clock::time_point inNow) {
  if (mRunning) return;
  mBaseReal = inNow;
  mRunning = true;
}

int64_t StreamClock::Now(Clock::time_point inNow) const {
  if (!mRunning) return mBase;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(inNow - mBaseReal).count() / 100;
  return mBase + int64_t(std::floor(double(elapsed) * mRate));
}

StreamClock::Clock::time_point StreamClock::WhenReaches(int64_t inTime, Clock::time_point inNow) const {
  if (!mRunning) return Clock::time_point::max();
  const int64_t now = Now(inNow);
  if (inTime <= now) return inNow;
  // Rounded up, so the clock has reached the time when the wait ends.
  const double real100ns = std::ceil(double(inTime - mBase) / mRate);
  const double limit = 1e16;  // about 30 years: never, for a wait (and far from overflowing)
  if (real100ns > limit) return Clock::time_point::max();
  return mBaseReal + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(int64_t(real100ns) * 100 + 100));
}

}  // namespace platform::wm
