#include "vek/StopWatch.h"

#include <ctime>

namespace vek {

namespace {

// The counter is the monotonic clock in nanoseconds: 10^9 ticks a second.
constexpr double kMsPerTick = 1.0e-6;

bool ReadCounter(int64_t& outCount) {
  timespec now {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  outCount = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

}  // namespace

void StopWatch::Reset() {
  mMsPerTick = 0.0;
  mStartCount = 0;
  mStopCount = 0;
  if (ReadCounter(mStartCount)) mMsPerTick = kMsPerTick;
}

bool StopWatch::Start() { return mMsPerTick != 0.0 && ReadCounter(mStartCount); }

bool StopWatch::Stop() { return mMsPerTick != 0.0 && ReadCounter(mStopCount); }

double StopWatch::GetElapsedMs() const {
  int64_t now = 0;
  if (mMsPerTick == 0.0 || !ReadCounter(now)) return 0.0;
  return static_cast<double>(now - mStartCount) * mMsPerTick;
}

double StopWatch::GetStoppedMs() const {
  if (mMsPerTick == 0.0) return 0.0;
  return static_cast<double>(mStopCount - mStartCount) * mMsPerTick;
}

}  // namespace vek
