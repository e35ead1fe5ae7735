// Pictures for the neighbourhood helpers' suites: seeded noise, flat patches and the real photos.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <filesystem>

namespace vek::testing {

// A photo decoded to "UInt8" or "RGB"; the empty image when it cannot be read.
gfx::Image LoadPhoto(const std::filesystem::path& inPath, int32_t inFormat);

// Seeded noise of the format ("UInt8" or "RGB"); inLevels > 0 limits each sample to that many
// distinct values, so equal values (the extremes' counts, ties in the queue) occur often.
gfx::Image NoiseImage(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed, int inLevels = 0);

}  // namespace vek::testing
