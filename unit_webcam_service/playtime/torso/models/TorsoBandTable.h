// The limits that keep the banded torso plausible: one entry per grid row below and around the face.
#pragma once

#include <array>
#include <cstdint>

namespace vek::gfx {

inline constexpr int kTorsoBandRows = 64;

struct TorsoBand {
  int32_t mMinHalfWidth;
  int32_t mMaxHalfWidth;
  int32_t mCentreRange;  // the centre may lie in [40 - range, 40 + range]
  int32_t mMaxIncrease;  // of the half-width to the next row
  int32_t mMaxDecrease;
};

extern const std::array<TorsoBand, kTorsoBandRows> kTorsoBandTable;

}  // namespace vek::gfx
