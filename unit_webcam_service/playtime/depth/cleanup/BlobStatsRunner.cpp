#include "unit_webcam_service/playtime/depth/cleanup/BlobStatsRunner.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <cmath>

namespace vek::gfx {

namespace {

// A pixel's exponential and eight sums, some 13 ns on one thread at 160x120 to 720p: 40 light
// pixels' work. Claims take about as much work as a light row job's.
constexpr int64_t kBlobStatsPixelWork = 40;

}  // namespace

void BlobStatsRunner::AccumulateRow(int inY, Sums& ioSums) const {
  const double rx = mHalfWidth, ry = mHalfHeight;
  // A window without extent has no spatial fall-off.
  const double spread = rx * rx + ry * ry > 0 ? rx * rx + ry * ry : 1.0;
  const uint8_t* row = mPixels + ptrdiff_t(inY) * mStride;
  const double dy = inY - mCentreY;
  // Summed locally: rows next to each other, on other workers, share cache lines of the row sums.
  Sums sums = ioSums;
  for (int x = mWindow.mLeft; x < mWindow.mRight; ++x) {
    const uint8_t* p = row + 3 * x;
    const double dx = x - mCentreX;
    const double d0 = p[0] - mColour[0], d1 = p[1] - mColour[1], d2 = p[2] - mColour[2];
    const double w = std::exp(-mSpatialWeight * (dx * dx + dy * dy) / spread - kColourWeight * (d0 * d0 + d1 * d1 + d2 * d2));
    sums[0] += w * x;
    sums[1] += w * inY;
    sums[2] += w * x * x;
    sums[3] += w * inY * inY;
    sums[4] += w * p[0];
    sums[5] += w * p[1];
    sums[6] += w * p[2];
    sums[7] += w;
  }
  ioSums = sums;
}

void BlobStatsRunner::AccumulateRows(int) {
  const int32_t top = mWindow.mTop, rows = mWindow.mBottom - mWindow.mTop;
  ForEachClaimedRow(mNextRow, rows, RowsPerClaim(kBlobStatsPixelWork * (mWindow.mRight - mWindow.mLeft)),
                    [&](int32_t inRow) { AccumulateRow(top + inRow, mRowSums[size_t(inRow)]); });
}

BlobStatsRunner::Sums BlobStatsRunner::Run() {
  Sums total{};
  if (mWindow.mRight <= mWindow.mLeft || mWindow.mBottom <= mWindow.mTop || !mPixels) return total;
  mRowSums.assign(size_t(mWindow.mBottom - mWindow.mTop), Sums{});
  mNextRow.store(0);
  RunJobOnPool(*this, &BlobStatsRunner::AccumulateRows, nullptr,
               kBlobStatsPixelWork * int64_t(mWindow.mRight - mWindow.mLeft) * (mWindow.mBottom - mWindow.mTop));
  for (const Sums& row : mRowSums)
    for (size_t i = 0; i < total.size(); ++i) total[i] += row[i];
  return total;
}

}  // namespace vek::gfx
