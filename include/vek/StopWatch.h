// A high-resolution timer on the monotonic clock, in milliseconds with fractions.
#pragma once

#include <cstdint>

namespace vek {

class StopWatch {
public:
  StopWatch() { Reset(); }

  // All counts to 0, then the start count read now.
  void Reset();
  // Reads the start count; false without a high-resolution counter.
  bool Start();
  // Reads the stop count; false without a high-resolution counter.
  bool Stop();
  // Milliseconds from the start to now, and from the start to the stop.
  double GetElapsedMs() const;
  double GetStoppedMs() const;

private:
  double mMsPerTick = 0.0;
  int64_t mStartCount = 0;
  int64_t mStopCount = 0;
};

}  // namespace vek
