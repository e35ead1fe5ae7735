// Pictures for the smoothing suites: real guides from the test data and synthetic mattes.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vek::testing {

// The picture resampled to the size, in "RGB" or "BGRA" (alpha 255); none when the file is absent.
std::optional<gfx::Image> LoadGuide(std::string_view inRelative, int inWidth, int inHeight, int32_t inFormat);

// A "UInt8" matte: an ellipse of 255 on 0 with a noisy band around its edge and some speckles.
gfx::Image MakeMatte(int inWidth, int inHeight, uint32_t inSeed);

// Pseudo-random pixels of any byte format.
gfx::Image RandomImage(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed);

// Same size and format and the same bytes in every visible row.
bool SamePixels(const gfx::Image& inA, const gfx::Image& inB);

}  // namespace vek::testing
