// The blurs around the colour cubes: the 3 x 3 mean of any image the filter source handles, and a
// Gaussian blur of an 8-bit matte back in "UInt8". Both give a new image; the empty image when
// the source cannot be filtered.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace lumora {

vek::gfx::Image Mean3x3(const vek::gfx::Image& inImage);
vek::gfx::Image GaussianUInt8(const vek::gfx::Image& inImage, double inSigma);

}  // namespace lumora
