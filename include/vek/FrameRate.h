// Conversions between frames per second and frame durations in 100-ns units, as the media types,
// the driver's ranges and the frame sources count them.
#pragma once

#include <cstdint>

namespace lumora {

// 0 when the rate is not positive; else 10,000,000 / rate truncated (30 gives 333,333).
int64_t FrameRateToAvgTimePerFrame(double inFramesPerSecond);
// 0 when the duration is not positive; else 10,000,000 / duration.
double AvgTimePerFrameToFrameRate(int64_t inAvgTimePerFrame);

}  // namespace lumora
