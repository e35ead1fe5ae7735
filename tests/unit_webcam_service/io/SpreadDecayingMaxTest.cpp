#include "unit_webcam_service/io/SpreadDecayingMax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using vek::gfx::ImageDescriptor;
using vek::gfx::SpreadDecayingMax;

namespace {

ImageDescriptor Grey(uint32_t inWidth, uint32_t inHeight, int32_t inStride) {
  ImageDescriptor d(inWidth, inHeight, 6);
  d.mStride = inStride;
  return d;
}

// The closing formula itself: the largest source(k) - distance x step over every pixel k, never
// below the pixel's own value; rows count twice the step.
std::vector<uint8_t> BruteForce(const std::vector<uint8_t>& inSource, int inWidth, int inHeight, int inStride, int inStep,
                                bool inVertical) {
  std::vector<uint8_t> out(inSource.size(), 0);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      int best = 0;
      for (int v = 0; v < inHeight; ++v) {
        if (!inVertical && v != y) continue;
        for (int u = 0; u < inWidth; ++u)
          best = std::max(best, inSource[size_t(v * inStride + u)] - std::abs(x - u) * inStep - 2 * std::abs(y - v) * inStep);
      }
      out[size_t(y * inStride + x)] = uint8_t(best);
    }
  return out;
}

}  // namespace

TEST(SpreadDecayingMaxTest, MatchesTheLargestDecayedValue) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 60; ++trial) {
    const int width = 2 + int(random() % 20), height = 2 + int(random() % 9), stride = width + int(random() % 4);
    const int strength = int(random() % 2000), span = 2 + int(random() % 40);
    const bool vertical = trial % 2;
    std::vector<uint8_t> source(size_t(stride * height), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) source[size_t(y * stride + x)] = (random() % 4 == 0) ? uint8_t(random()) : 0;
    std::vector<uint8_t> target(source.size(), 0);
    ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(width, height, stride), target.data(), Grey(width, height, stride),
                                  strength, span, vertical));
    const int t = std::max(1, width * span) * 3;
    const int step = std::max(1, (strength * 512 + t / 2) / t);
    EXPECT_EQ(target, BruteForce(source, width, height, stride, step, vertical)) << trial;
  }
}

TEST(SpreadDecayingMaxTest, BrightPixelRampsWithStepTen) {
  // 200 in the middle of a black 9x9 map, strength 6, span 11: t = 297, step (3072 + 148) / 297 = 10.
  std::vector<uint8_t> source(81, 0), target(81, 0);
  source[4 * 9 + 4] = 200;
  ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(9, 9, 9), target.data(), Grey(9, 9, 9), 6, 11, false));
  EXPECT_EQ(std::vector<uint8_t>(target.begin() + 36, target.begin() + 45),
            (std::vector<uint8_t>{160, 170, 180, 190, 200, 190, 180, 170, 160}));
  EXPECT_EQ(target[3 * 9 + 4], 0);
  ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(9, 9, 9), target.data(), Grey(9, 9, 9), 6, 11, true));
  EXPECT_EQ(target[3 * 9 + 4], 180);
  EXPECT_EQ(target[2 * 9 + 3], 150);
  EXPECT_EQ(target[8 * 9 + 0], 80);
}

TEST(SpreadDecayingMaxTest, EdgeCases) {
  std::vector<uint8_t> source = {9, 0, 0, 7, 0, 0}, target(6, 1);
  // Width 1 (as 1x6) and span 1 copy; strength 0 still steps by 1.
  ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(1, 6, 1), target.data(), Grey(1, 6, 1), 5, 11, true));
  EXPECT_EQ(target, source);
  ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(3, 2, 3), target.data(), Grey(3, 2, 3), 5, 1, true));
  EXPECT_EQ(target, source);
  ASSERT_TRUE(SpreadDecayingMax(source.data(), Grey(3, 2, 3), target.data(), Grey(3, 2, 3), 0, 2, false));
  EXPECT_EQ(target, (std::vector<uint8_t>{9, 8, 7, 7, 6, 5}));
  // Different sizes: false, target untouched.
  std::vector<uint8_t> untouched(6, 42);
  EXPECT_FALSE(SpreadDecayingMax(source.data(), Grey(3, 2, 3), untouched.data(), Grey(2, 3, 2), 5, 5, true));
  EXPECT_EQ(untouched, std::vector<uint8_t>(6, 42));
}
