// Whole-image value operations that make computed images (depth maps, masks, probabilities)
// displayable: the range of the stored values, stretching it to the full scale, and inversion.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <utility>

namespace vek::gfx {

// (minimum, maximum); the empty range is (DBL_MAX, -DBL_MAX).
using ValueRange = std::pair<double, double>;
ValueRange GetEmptyValueRange();

// Range of the colour channels (alpha of four-channel formats skipped) on the common scale: 8-bit
// colour v/255, "UInt8" and "Alpha8" v x 256/65535, 16-bit v/65535, floats as stored, the packed
// 16-bit formats as 5-6-5 fields. The empty range for an image without pixels. Any other format is
// a programming error.
ValueRange GetImageRange(const Image& inImage);

// Stretches the range to 0..1 for float images (any handled image with inForce) and returns the
// range found before; the empty range when nothing was done.
ValueRange NormaliseImageRange(Image& ioImage, bool inForce);

// v becomes its complement (255 - v, 65535 - v, 1 - v) in every channel, alpha included. False,
// and nothing changes, for packed, 32-bit integer and unknown formats.
bool InvertImage(Image& ioImage);

}  // namespace vek::gfx
