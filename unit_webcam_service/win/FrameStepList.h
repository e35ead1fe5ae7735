// The frame steps asked for while a movie is paused: each entry is a number of frames to let pass
// before the reader pauses again, and only the last frame of a step is shown. Has its own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "vek/CriticalSection.h"

namespace lumora {

class FrameStepList {
public:
  // Appends the count when it is positive.
  void Push(int32_t inCount);
  void Clear();
  int32_t Sum();
  bool HasSteps();
  // One frame of the first step has passed. Returns the frames that step still lets pass (0: it
  // ended with this frame), or -1 when no step was running; outEmptied tells whether the list
  // became empty with this frame.
  int32_t CountDown(bool& outEmptied);

private:
  vek::CriticalSection mLock;
  std::vector<int32_t> mSteps;
};

}  // namespace lumora
