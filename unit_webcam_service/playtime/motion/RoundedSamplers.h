// Bilinear samples at a real position (pixel centres at integer coordinates) with every blend
// rounded to the nearest byte, for shifting an image by a fractional displacement. A neighbour
// outside the image is dropped, not clamped: a lone inside pixel of a pair is taken whole. Each
// returns false, out untouched, when none of the four neighbours is inside (an invalid image has
// none).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// An image of 3-byte pixels ("RGB" or "BGR").
bool SampleBilinearRoundedRGB(uint8_t outValue[3], const Image& inImage, double inX, double inY);
// A "UInt8" image.
bool SampleBilinearRoundedGrey(uint8_t& outValue, const Image& inImage, double inX, double inY);

}  // namespace vek::gfx
