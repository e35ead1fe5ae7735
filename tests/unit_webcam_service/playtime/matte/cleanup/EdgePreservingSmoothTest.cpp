#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmoothImpl.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

// One colour per pixel, rows of {r, g, b}.
Image Colour(const std::vector<std::vector<std::vector<int>>>& inRows) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), PixelFormat_RGB);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x)
      for (int b = 0; b < 3; ++b) image.GetWritableRow(int(y))[x * 3 + b] = uint8_t(inRows[y][x][size_t(b)]);
  return image;
}

Image Uniform(uint32_t inWidth, uint32_t inHeight, uint8_t inR, uint8_t inG, uint8_t inB) {
  Image image(inWidth, inHeight, PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) {
      uint8_t* p = image.GetWritableRow(int(y)) + x * 3;
      p[0] = inR, p[1] = inG, p[2] = inB;
    }
  return image;
}

class EdgePreservingSmoothTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(0, GetParam());
    mSmooth = CreateEdgePreservingSmooth();
    ASSERT_TRUE(mSmooth);
  }
  std::unique_ptr<EdgePreservingSmooth> mSmooth;
};

TEST(StarKernelTest, RadiusTwelveIsTheCentreWithAxisAndDiagonalRaysInRasterOrder) {
  // The centre, (+-k, 0) and (0, +-k) for k = 1..12, and (+-k, +-k) for k = 1..8 (0.7071 x 12).
  std::vector<std::pair<int, int>> expected = {{0, 0}};  // (dy, dx)
  for (int k = 1; k <= 12; ++k) {
    for (const auto& p : {std::make_pair(0, k), std::make_pair(0, -k), std::make_pair(k, 0), std::make_pair(-k, 0)})
      expected.push_back(p);
  }
  for (int k = 1; k <= 8; ++k) {
    for (int sy : {-1, 1})
      for (int sx : {-1, 1}) expected.emplace_back(sy * k, sx * k);
  }
  std::sort(expected.begin(), expected.end());
  EdgePreservingSmoothImpl::StarKernel kernel;
  kernel.Build(12, 100);
  ASSERT_EQ(kernel.mCount, 81);
  ASSERT_EQ(expected.size(), 81u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kernel.mDy[i], expected[i].first) << i;
    EXPECT_EQ(kernel.mDx[i], expected[i].second) << i;
    EXPECT_EQ(kernel.mOffsets[i], expected[i].first * 100 + expected[i].second) << i;
    EXPECT_EQ(kernel.mWeights[i], 255);
  }
}

TEST_P(EdgePreservingSmoothTest, MaskedPixelsTakeTheColourWeightedMeanOfTheOriginalAlpha) {
  // T = 32. Pixel 0 counts itself (w 32) and pixel 1 (d 10, w 22): 22 x 200 / 54 = 81. Pixel 1:
  // 32 x 200 / 54 = 118, from pixel 0's original 0. Pixel 2 is 90 and more from both: it keeps
  // 60. The border is magenta, 255 or more away from these colours.
  const Image colour = Colour({{{0, 0, 0}, {10, 0, 0}, {100, 0, 0}}});
  Image alpha = mattetest::GreyFromRows({{0, 200, 60}});
  mSmooth->ApplyMasked(colour, mattetest::GreyFromRows({{7, 7, 7}}), 7, alpha, 32);
  EXPECT_EQ(mattetest::Row(alpha, 0, 0, 3), (std::vector<uint8_t>{81, 118, 60}));
}

TEST_P(EdgePreservingSmoothTest, BorderReadsAsMagentaWithAlphaZero) {
  // A lone near-magenta pixel: the centre (w 32, alpha 200) and 80 border points at d 10 (w 22,
  // alpha 0): 32 x 200 / (32 + 80 x 22) = 6400 / 1792 = 3.
  const Image colour = Colour({{{255, 0, 245}}});
  Image alpha = mattetest::GreyFromRows({{200}});
  mSmooth->ApplyMasked(colour, mattetest::GreyFromRows({{255}}), 255, alpha, 32);
  EXPECT_EQ(alpha.GetRow(0)[0], 3);
}

TEST_P(EdgePreservingSmoothTest, MaskRowsRepeatAndOnlyTheLowByteOfTheValueCounts) {
  // A one-row mask over two rows; 0x1FF selects 0xFF. Uniform colour: a selected pixel becomes
  // the mean of the five pixels on its star (two across and one down is off it): at
  // (0, 0) 0, 30, 60, 90 and 120 give 60; at (2, 0) 360 / 5 = 72; at (0, 1) 390 / 5 = 78; at (2, 1)
  // 450 / 5 = 90.
  const Image colour = Uniform(3, 2, 40, 40, 40);
  Image alpha = mattetest::GreyFromRows({{0, 30, 60}, {90, 120, 150}});
  mSmooth->ApplyMasked(colour, mattetest::GreyFromRows({{255, 0, 255}}), 0x1FF, alpha, 32);
  EXPECT_EQ(mattetest::Row(alpha, 0, 0, 3), (std::vector<uint8_t>{60, 30, 72}));
  EXPECT_EQ(mattetest::Row(alpha, 1, 0, 3), (std::vector<uint8_t>{78, 120, 90}));
}

TEST_P(EdgePreservingSmoothTest, NothingSelectedNothingCountedOrUnfitImagesChangeNothing) {
  struct Case {
    const char* mName;
    Image mColour, mMask, mAlpha;
    int mValue, mThreshold;
  };
  const Image colour = Uniform(6, 4, 90, 20, 20);
  const Image alpha = mattetest::BlobMatte(6, 4, 5);
  const Image mask = mattetest::Filled(6, 4, 255);
  const Case cases[] = {
      {"no pixel has the mask value", colour, mask, alpha, 254, 32},
      {"threshold 0 counts no neighbour", colour, mask, alpha, 255, 0},
      {"negative threshold", colour, mask, alpha, 255, -5},
      {"alpha wider than colour", colour, mask, mattetest::BlobMatte(7, 4, 5), 255, 32},
      {"alpha shorter than colour", colour, mask, mattetest::BlobMatte(6, 3, 5), 255, 32},
      {"mask narrower than colour", colour, mattetest::Filled(5, 4, 255), alpha, 255, 32},
      {"four-byte colour", Image(6, 4, PixelFormat_RGBA), mask, alpha, 255, 32},
      {"two-byte alpha", colour, mask, Image(6, 4, PixelFormat_GreyAlpah8), 255, 32},
  };
  for (const Case& c : cases) {
    Image work = mattetest::Copy(c.mAlpha);
    if (work.GetBytesPerPixel() == 2) std::memset(work.GetWritablePixels(), 9, size_t(work.GetStride()) * 4);
    const Image before = mattetest::Copy(work);
    mSmooth->ApplyMasked(c.mColour, c.mMask, c.mValue, work, c.mThreshold);
    EXPECT_TRUE(mattetest::SameBytes(work, before)) << c.mName;
  }
}

TEST_P(EdgePreservingSmoothTest, NearEdgesSelectsBySpreadInRangeModeAndBySoftClassInClassMode) {
  // Uniform colour: a selected pixel becomes the mean of the four alphas, 501 / 4 = 125. The
  // alphas span only 10 levels, so range mode selects nothing; 130 is soft, so class mode selects
  // every pixel.
  const Image colour = Uniform(4, 1, 0, 0, 0);
  Image range = mattetest::GreyFromRows({{120, 130, 125, 126}});
  mSmooth->ApplyNearEdges(colour, range, false, 32);
  EXPECT_EQ(mattetest::Row(range, 0, 0, 4), (std::vector<uint8_t>{120, 130, 125, 126}));
  Image soft = mattetest::GreyFromRows({{120, 130, 125, 126}});
  mSmooth->ApplyNearEdges(colour, soft, true, 32);
  EXPECT_EQ(mattetest::Row(soft, 0, 0, 4), (std::vector<uint8_t>{125, 125, 125, 125}));

  // A flat matte selects nothing in range mode, whatever the colours.
  const Image picture = Colour({{{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}});
  for (int value : {0, 255}) {
    Image flat = mattetest::GreyFromRows({{value, value, value}});
    mSmooth->ApplyNearEdges(picture, flat, false, 48);
    EXPECT_EQ(mattetest::Row(flat, 0, 0, 3), std::vector<uint8_t>(3, uint8_t(value)));
  }
}

// The job is counted by the pixels the mask chooses: every tenth pixel of a noisy picture with odd
// sides is enough for the pool, every fiftieth is left to the calling thread; both give the
// calling thread's bytes on any worker count.
TEST_P(EdgePreservingSmoothTest, PooledSmoothingGivesTheCallingThreadsBytes) {
  constexpr uint32_t kW = 97, kH = 61;
  const Image colour = mattetest::Noise(kW, kH, PixelFormat_RGB, 2);
  const Image alpha = mattetest::Noise(kW, kH, PixelFormat_UInt8, 3);
  for (uint32_t every : {10u, 50u}) {
    Image mask = mattetest::Filled(kW, kH, 0);
    for (uint32_t i = 0; i < kW * kH; i += every) mask.GetWritableRow(int(i / kW))[i % kW] = 7;
    auto run = [&] {
      Image out = mattetest::Copy(alpha);
      CreateEdgePreservingSmooth()->ApplyMasked(colour, mask, 7, out, 200);
      return out;
    };
    Image alone;
    mattetest::OnCallingThreadOnly([&] { alone = run(); });
    EXPECT_TRUE(mattetest::SameBytes(run(), alone)) << "every " << every;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, EdgePreservingSmoothTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
