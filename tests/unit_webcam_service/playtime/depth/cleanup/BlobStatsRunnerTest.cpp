// The hair search's window statistics against their definition, and the same sums on any number of
// workers.
#include "unit_webcam_service/playtime/depth/cleanup/BlobStatsRunner.h"

#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// Each pixel weighted by exp(-s (dx^2 + dy^2) / (rx^2 + ry^2) - 0.0016 |colour - c|^2), summed over
// the window in one pass.
BlobStatsRunner::Sums Definition(const BlobStatsRunner& inRunner) {
  BlobStatsRunner::Sums sums{};
  const double rx = inRunner.mHalfWidth, ry = inRunner.mHalfHeight;
  const double spread = rx * rx + ry * ry > 0 ? rx * rx + ry * ry : 1.0;
  for (int y = inRunner.mWindow.mTop; y < inRunner.mWindow.mBottom; ++y)
    for (int x = inRunner.mWindow.mLeft; x < inRunner.mWindow.mRight; ++x) {
      const uint8_t* p = inRunner.mPixels + y * inRunner.mStride + 3 * x;
      double colour = 0.0;
      for (int c = 0; c < 3; ++c) colour += (p[c] - inRunner.mColour[c]) * (p[c] - inRunner.mColour[c]);
      const double dx = x - inRunner.mCentreX, dy = y - inRunner.mCentreY;
      const double w = std::exp(-inRunner.mSpatialWeight * (dx * dx + dy * dy) / spread - 0.0016 * colour);
      const double values[8] = {double(x),    double(y),    double(x) * x, double(y) * y,
                                double(p[0]), double(p[1]), double(p[2]),  1.0};
      for (int i = 0; i < 8; ++i) sums[size_t(i)] += w * values[i];
    }
  return sums;
}

// Rows are claimed a few at a time and their sums added in row order: a 71 x 53 window of a
// noisy picture takes the pool, a 23 x 17 one is left to the calling thread; either gives the
// calling thread's sums exactly, and the definition's.
class BlobStatsWorkers : public vek::testing::WorkerCountTest {};

TEST_P(BlobStatsWorkers, PooledSumsAreTheCallingThreadsAndTheDefinitions) {
  constexpr int kWidth = 101, kHeight = 77;
  std::vector<uint8_t> pixels(size_t(3 * kWidth * kHeight));
  std::mt19937 random(29);
  for (uint8_t& p : pixels) p = uint8_t(random());
  using lumora::PlayTimeRect;
  for (const PlayTimeRect& window : {PlayTimeRect{13, 9, 84, 62}, PlayTimeRect{40, 30, 63, 47}}) {
    SCOPED_TRACE(::testing::Message() << window.mRight - window.mLeft << "x" << window.mBottom - window.mTop);
    BlobStatsRunner runner;
    runner.mWindow = window;
    runner.mPixels = pixels.data();
    runner.mStride = 3 * kWidth;
    runner.mColour[0] = 140;
    runner.mColour[1] = 100;
    runner.mColour[2] = 70;
    runner.mCentreX = (window.mLeft + window.mRight) / 2 + 3;
    runner.mCentreY = (window.mTop + window.mBottom) / 2 - 2;
    runner.mHalfWidth = (window.mRight - window.mLeft) / 2;
    runner.mHalfHeight = (window.mBottom - window.mTop) / 2;
    runner.mSpatialWeight = 4.0;
    const BlobStatsRunner::Sums pooled = runner.Run();
    const BlobStatsRunner::Sums alone = vek::testing::OnCallingThreadOnly([&] { return runner.Run(); });
    EXPECT_EQ(pooled, alone);
    const BlobStatsRunner::Sums expected = Definition(runner);
    ASSERT_GT(expected[7], 1.0);
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(pooled[i], expected[i], 1e-9 * std::fabs(expected[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, BlobStatsWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
