// The search both corner trackers make to find a patch again: among the pixels of a window whose
// corner measure is close to the patch's own, the position whose patch differs least, and the
// second-least difference, so that the caller can judge whether the match is good and distinct.
#pragma once

#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include <cstdint>

namespace vek::gfx {

struct PatchSearchWindow {
  // Inclusive bounds, inside the corner image.
  int32_t mX0, mX1, mY0, mY1;
  // The measure must lie strictly between these.
  double mLow, mHigh;
};

struct PatchSearchResult {
  // Both start at the search's worst difference.
  int32_t mBest;
  int32_t mSecond;
  // The best pixel, moved inside as its patch was cut, and its measure.
  int32_t mX = 0;
  int32_t mY = 0;
  double mStrength = 0.0;
};

// Row by row over the window: the patch of radius inRadius (inBytes bytes, compared as inBlocks
// 16-byte blocks; at most 23) of each pixel whose measure qualifies against inTemplate. A smaller
// difference makes the old best the second; otherwise the second takes the smaller of the two.
PatchSearchResult SearchPatch(const PatchImageView& inImage, const float* inCorner, int64_t inCornerStride,
                              const PatchSearchWindow& inWindow, const uint8_t* inTemplate, int inRadius, int inBytes,
                              int inBlocks, int32_t inWorst);

}  // namespace vek::gfx
