// Bilinear samples at a real position (pixel centres at integer coordinates) with every blend
// rounded to the nearest byte, for shifting an image by a fractional displacement. A neighbour
// outside the image is dropped, not clamped: a lone inside pixel of a pair is taken whole. Each
// returns false, out untouched, when none of the four neighbours is inside (an invalid image has
// none).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// The first neighbour's index along an axis: the integer part, one lower for a negative position
// (so -1.0 gives -2); saturated, so a position far outside any image stays outside.
int64_t BilinearFirstNeighbour(double inPosition);
// A blend to a byte: half away from zero, truncated, clamped to 0..255.
uint8_t RoundBlendToByte(float inValue);

// An image of 3-byte pixels ("RGB" or "BGR").
bool SampleBilinearRoundedRGB(uint8_t outValue[3], const Image& inImage, double inX, double inY);
// A "UInt8" image.
bool SampleBilinearRoundedGrey(uint8_t& outValue, const Image& inImage, double inX, double inY);

}  // namespace vek::gfx
