// The weighted statistics of one window for the hair search: position and colour moments of the
// pixels, each weighted by its closeness to the window's centre and to the search colour. Rows
// are summed one by one and added in row order, so any number of workers gives the same sums.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class BlobStatsRunner {
public:
  // Sums of w x, w y, w x^2, w y^2, w c0, w c1, w c2 and w.
  using Sums = std::array<double, 8>;
  // Weight of the colour distance squared.
  static constexpr double kColourWeight = 0.0016;

  lumora::PlayTimeRect mWindow;
  uint8_t mColour[3] = {0, 0, 0};
  int32_t mCentreX = 0;
  int32_t mCentreY = 0;
  int32_t mHalfWidth = 0;
  int32_t mHalfHeight = 0;
  const uint8_t* mPixels = nullptr;
  int32_t mStride = 0;
  double mSpatialWeight = 1.0;

  // Sums the window (which must lie inside the image), on the worker pool when it is free.
  Sums Run();

private:
  void AccumulateRows(int inWorker);
  void AccumulateRow(int inY, Sums& ioSums) const;

  std::atomic<int32_t> mNextRow{0};
  std::vector<Sums> mRowSums;
};

}  // namespace vek::gfx
