// Bilinear samples of an image at a real position from the neighbouring pixels that lie inside it:
// a pixel outside is dropped rather than clamped, and a lone inside pixel of a pair is taken whole.
// Each returns false, out untouched, when none of the four neighbours is inside (an invalid image
// has none). A valid image of another pixel size is a programming error.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek {

// 3 bytes per pixel.
bool SampleBilinearRGB(uint8_t outValue[3], const gfx::Image& inImage, double inX, double inY);
// 1 byte per pixel.
bool SampleBilinearGrey(uint8_t& outValue, const gfx::Image& inImage, double inX, double inY);

}  // namespace vek

namespace vek::gfx {

// Three floats per pixel.
bool SampleCubeBilinear(float outValue[3], const Image& inImage, double inX, double inY);

}  // namespace vek::gfx
