// Synthetic and colour-cue depth images: a vertical ramp and the red-minus-blue cue.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// The image becomes "UInt8" at its own size, row y holding a + y (b - a) / (H - 1).
bool ProcessRamp(Image& ioImage, uint8_t inTop, uint8_t inBottom);
// out ("UInt8" at the frame's size, kept when it has it) plus red minus blue of an "RGB" frame,
// saturated; false when the frame is not "RGB".
bool ProcessRedBlue(const Image& inFrame, Image& ioOut);

}  // namespace vek::gfx
