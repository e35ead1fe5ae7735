// A pixel the landmark trees split on: an offset from one landmark in one image of the tracker's
// blur stack, and the grey value sampled there for the current level.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct LandmarkPixelFeature {
  int32_t mLandmark = 0;
  int32_t mImage = 0;
  float mDx = 0.0f;  // mean-shape units
  float mDy = 0.0f;
  int32_t mValue = 0;
};

}  // namespace vek::gfx
