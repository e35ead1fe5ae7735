#include "unit_webcam_service/playtime/depth/cleanup/BlobStatsRunner.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <cmath>

namespace vek::gfx {

void BlobStatsRunner::AccumulateRow(int inY, Sums& ioSums) const {
  const double rx = mHalfWidth, ry = mHalfHeight;
  // A window without extent has no spatial fall-off.
  const double spread = rx * rx + ry * ry > 0 ? rx * rx + ry * ry : 1.0;
  const uint8_t* row = mPixels + ptrdiff_t(inY) * mStride;
  const double dy = inY - mCentreY;
  for (int x = mWindow.mLeft; x < mWindow.mRight; ++x) {
    const uint8_t* p = row + 3 * x;
    const double dx = x - mCentreX;
    const double d0 = p[0] - mColour[0], d1 = p[1] - mColour[1], d2 = p[2] - mColour[2];
    const double w = std::exp(-mSpatialWeight * (dx * dx + dy * dy) / spread - kColourWeight * (d0 * d0 + d1 * d1 + d2 * d2));
    ioSums[0] += w * x;
    ioSums[1] += w * inY;
    ioSums[2] += w * x * x;
    ioSums[3] += w * inY * inY;
    ioSums[4] += w * p[0];
    ioSums[5] += w * p[1];
    ioSums[6] += w * p[2];
    ioSums[7] += w;
  }
}

void BlobStatsRunner::AccumulateBand(int inWorker) {
  const int64_t top = mWindow.mTop, height = mWindow.mBottom - mWindow.mTop;
  const int y0 = int(top + height * inWorker / mWorkers), y1 = int(top + height * (inWorker + 1) / mWorkers);
  for (int y = y0; y < y1; ++y) AccumulateRow(y, mRowSums[size_t(y - mWindow.mTop)]);
}

BlobStatsRunner::Sums BlobStatsRunner::Run() {
  Sums total{};
  if (mWindow.mRight <= mWindow.mLeft || mWindow.mBottom <= mWindow.mTop || !mPixels) return total;
  mRowSums.assign(size_t(mWindow.mBottom - mWindow.mTop), Sums{});
  mWorkers = 1;
  RunJobOnPool(*this, &BlobStatsRunner::AccumulateBand, &mWorkers);
  for (const Sums& row : mRowSums)
    for (size_t i = 0; i < total.size(); ++i) total[i] += row[i];
  return total;
}

}  // namespace vek::gfx
