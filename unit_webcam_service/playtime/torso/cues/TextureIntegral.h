// The integral of the local texture measure of a 3-byte image: t(x, y) = sum over the three bytes
// of |I(x, y) - I(x + 1, y)| + |I(x, y) - I(x, y + 1)| where both neighbours exist.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// ioIntegral becomes an Int32 image of (width + 5) x (height + 5): entry (column x + 2, row y + 2)
// holds the sum of t over x' <= x, y' <= y; columns and rows 0 and 1 are 0, the last four columns
// and rows repeat the last computed one, so block sums are clipped to where t exists. False for an
// image that is not 3 bytes per pixel.
bool MakeTextureIntegral(const Image& inImage, Image& ioIntegral);

}  // namespace vek::gfx
