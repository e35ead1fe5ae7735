// Relative depth from one colour image by an occlusion cue: where a colour is interrupted along a
// row (or column) and reappears a little further on, the interrupting pixels lie in front of a
// surface that continues behind them and are made brighter (nearer) in an 8-bit map.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

inline constexpr int kOcclusionMethodCount = 18;
// The triangle-inequality measure on the worker pool.
inline constexpr int kOcclusionWorkerMethod = 17;

// Makes the output "UInt8" at the image's size and runs the method (0 .. 17) on the 8-bit "RGB"
// image. False, with the output untouched, for another image or method. The multi-phase methods
// (0 to 5) and methods 15 and 16 keep process-wide working images: processing thread only.
bool ProcessOcclusion(const Image& inImage, Image& ioOutput, int inMethod);

// The method's profile scope name; null for a number outside 0 .. 17.
const char* GetOcclusionMethodName(int inMethod);

}  // namespace vek::gfx
