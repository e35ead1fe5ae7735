// The geodesic tri-map interpolator: two frontier relaxations over 4-connected colour edge
// weights, one from the foreground boundary and one from the background boundary, then a blend.
#pragma once

#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class TriMapInterpolatorImpl : public TriMapInterpolator {
public:
  void Interpolate(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap) override;

  // The two distance transforms without the blend: unknown values of ioTriMap become 128, and
  // every pixel's distances and seeds (full pixel indexes) are readable until the next call. False
  // when the views do not fit.
  bool Transform(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap);
  const std::vector<int32_t>& GetForegroundDistance() const { return mForegroundDistance; }
  const std::vector<int32_t>& GetBackgroundDistance() const { return mBackgroundDistance; }
  const std::vector<int32_t>& GetForegroundSeed() const { return mForegroundSeed; }
  const std::vector<int32_t>& GetBackgroundSeed() const { return mBackgroundSeed; }

  // Distance of a pixel no path has reached.
  static constexpr int32_t kUnreached = 0xFFFFFF;
  // The relaxation stops after this many passes; far pixels of wider bands stay unreached.
  static constexpr int kPassLimit = 128;

private:
  struct Point {
    int32_t mX;
    int32_t mY;
  };

  void Resize(int32_t inWidth, int32_t inHeight);
  // Fills the edge weights of pixel (x, y): right in the low half, down in the high half.
  void SetEdgeWeights(const ImageView<vekBGR>& inColour, int32_t inX, int32_t inY);
  // Relaxes the distances and seeds from the current point list outward.
  void Propagate(std::vector<int32_t>& ioDistance, std::vector<int32_t>& ioSeed);
  void Blend(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap);

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  // Scratch kept between calls; reallocated only when the size changes.
  std::vector<Point> mCurrent;
  std::vector<Point> mNext;
  int32_t mCurrentCount = 0;
  int32_t mNextCount = 0;

  // Working images of one call, width x height each.
  std::vector<uint32_t> mEdgeWeights;
  std::vector<int32_t> mForegroundDistance;
  std::vector<int32_t> mBackgroundDistance;
  // Full pixel indexes: images above 65,536 pixels keep their own boundary colours.
  std::vector<int32_t> mForegroundSeed;
  std::vector<int32_t> mBackgroundSeed;
  std::vector<uint8_t> mQueued;
};

}  // namespace vek::gfx
