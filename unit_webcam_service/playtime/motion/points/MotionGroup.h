// A motion group of the point tracker: tracks that lie close together and move alike, modelled by
// the age-weighted mean and spread of their members' positions and motions.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct MotionGroup {
  // Reported to callers; the smallest id free when the group was made.
  int32_t mId = 0;
  double mMeanX = 0.0;
  double mMeanY = 0.0;
  double mMeanDx = 0.0;
  double mMeanDy = 0.0;
  // 1 / sx, 1 / sy, 1 / sdx, 1 / sdy.
  double mInverseSpreadX = 0.0;
  double mInverseSpreadY = 0.0;
  double mInverseSpreadDx = 0.0;
  double mInverseSpreadDy = 0.0;
  // 1 / (sx sy sdx sdy).
  double mNormaliser = 0.0;
};

}  // namespace vek::gfx
