#include "unit_webcam_service/playtime/motion/points/PatchSearch.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

PatchSearchResult SearchPatch(const PatchImageView& inImage, const float* inCorner, int64_t inCornerStride,
                              const PatchSearchWindow& inWindow, const uint8_t* inTemplate, int inRadius, int inBytes,
                              int inBlocks, int32_t inWorst) {
  PatchSearchResult result{inWorst, inWorst};
  alignas(16) uint8_t patch[16 * 23];
  std::memset(patch + inBytes, 0, size_t(16 * inBlocks - inBytes));
  for (int y = inWindow.mY0; y <= inWindow.mY1; ++y) {
    const float* corner = inCorner + int64_t(y) * inCornerStride;
    for (int x = inWindow.mX0; x <= inWindow.mX1; ++x) {
      const double e = corner[x];
      if (!(e > inWindow.mLow && e < inWindow.mHigh)) continue;
      int px = x, py = y;
      SnipPatch(inImage, px, py, patch, inRadius);
      const int sad = PatchSAD(inTemplate, patch, inBytes, inBlocks);
      if (sad < result.mBest) {
        result.mSecond = result.mBest;
        result.mBest = sad;
        result.mX = px;
        result.mY = py;
        result.mStrength = e;
      } else {
        result.mSecond = std::min(result.mSecond, sad);
      }
    }
  }
  return result;
}

}  // namespace vek::gfx
