// The smoother behind EdgePreservingSmooth: a sparse star of offsets (the centre, the four axis
// rays and the four diagonal rays of radius 12) read from copies of the colour and alpha padded
// by 12 pixels, so no kernel read needs a bounds test.
#pragma once

#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class EdgePreservingSmoothImpl : public EdgePreservingSmooth {
public:
  // The star of a radius for rows of a padded length: offsets in raster order (dy, then dx).
  struct StarKernel {
    int mRadius = 0;
    int mRowLength = 0;
    int mCount = 0;
    std::vector<int32_t> mWeights;
    std::vector<int32_t> mOffsets;
    std::vector<int32_t> mDx, mDy;

    void Build(int inRadius, int inRowLength);
  };

  static constexpr int kRadius = 12;

  EdgePreservingSmoothImpl();

  void ApplyMasked(const Image& inColour, const Image& inMask, int inMaskValue, Image& ioAlpha,
                   int inThreshold) override;
  void ApplyNearEdges(const Image& inColour, Image& ioAlpha, bool inClassMode, int inThreshold) override;

  void SmoothRows(int inWorker);

private:
  int mWorkers = 0;
  std::atomic<int32_t> mRowCounter{0};
  StarKernel mKernel;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Image mPaddedColour;
  Image mPaddedAlpha;
  const Image* mColour = nullptr;
  const Image* mMask = nullptr;
  Image* mAlpha = nullptr;
  uint8_t* mAlphaPixels = nullptr;
  int mThreshold = 48;
  int mMaskValue = 0;
  // 0 background, 1 soft, 2 foreground, as the hard-edge curve reads the alpha.
  uint8_t mAlphaClass[256];
};

}  // namespace vek::gfx
