#include "vek/FrameRate.h"

#include <cmath>
#include <limits>

namespace lumora {

int64_t FrameRateToAvgTimePerFrame(double inFramesPerSecond) {
  if (!(inFramesPerSecond > 0.0)) return 0;
  const double duration = std::trunc(10000000.0 / inFramesPerSecond);
  // A vanishing rate would give a duration beyond 64 bits: the longest one stands for it.
  if (duration >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  return int64_t(duration);
}

double AvgTimePerFrameToFrameRate(int64_t inAvgTimePerFrame) {
  if (inAvgTimePerFrame <= 0) return 0.0;
  return 10000000.0 / double(inAvgTimePerFrame);
}

}  // namespace lumora
