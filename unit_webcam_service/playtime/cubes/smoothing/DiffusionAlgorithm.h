// Edge-aware smoothing of a single-channel image along a colour guide, coarse to fine.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek {

// Smooths inInput along the colour edges of inGuide (8-bit colour, 3 or 4 bytes per pixel) over the
// rows [inFirstRow, inEndRow) and writes the result into ioOutput, converted to its format (or
// mapped to 8 bits with a non-zero strength). Input and output may be one image. The mask and
// inUnused are not read. Presets 1 to 7 change the pyramid's sizes and pass counts; any other
// value is preset 6.
void RunDiffusionAlgorithm(const gfx::Image& inGuide, gfx::Image& ioOutput, const gfx::Image& inInput,
                           const gfx::Image& inMask, int32_t inFirstRow, int32_t inEndRow, int32_t inThreshold,
                           int32_t inDownsampleMode, bool inStrongWeights, bool inCoarseTruncation,
                           bool inAddDifference, int32_t inUnused, int32_t inOutputStrength, int32_t inPreset,
                           bool inPercentile);

}  // namespace vek
