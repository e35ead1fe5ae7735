// The reader's stream clock: presentation time in 100-ns units that runs at the start's rate while
// delivery runs and stands still otherwise. Not locked: its reader guards it.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::wm {

class StreamClock {
public:
  using Clock = std::chrono::steady_clock;

  // Runs from inTime at inRate (above 0).
  void Start(int64_t inTime, double inRate, Clock::time_point inNow);
  // Stands still at the time it has reached.
  void Freeze(Clock::time_point inNow);
  // Runs on from where it stood.
  void Resume(Clock::time_point inNow);

  bool Running() const { return mRunning; }
  double Rate() const { return mRate; }
  int64_t Now(Clock::time_point inNow) const;
  // When a running clock reaches inTime (at once when it has); time_point::max() when it stands.
  Clock::time_point WhenReaches(int64_t inTime, Clock::time_point inNow) const;

private:
  int64_t mBase = 0;  // the time at mBaseReal
  Clock::time_point mBaseReal{};
  double mRate = 1.0;
  bool mRunning = false;
};

}  // namespace platform::wm
