#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using Colour = std::array<int, 3>;

Image ColourFrom(uint32_t inWidth, uint32_t inHeight, const std::function<Colour(int, int)>& inColour) {
  Image colour(inWidth, inHeight, PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) {
      const Colour c = inColour(int(x), int(y));
      for (int b = 0; b < 3; ++b) colour.GetWritableRow(int(y))[x * 3 + b] = uint8_t(c[b]);
    }
  return colour;
}

Colour At(const Image& inColour, int inX, int inY) {
  const uint8_t* p = inColour.GetRow(inY) + inX * 3;
  return {p[0], p[1], p[2]};
}

// Rows 0 to 9 person across the whole width, background below: ring 1 is row 10, ring k row 11 - k.
Image BandAlpha(uint32_t inWidth, uint32_t inHeight) {
  Image alpha = mattetest::Filled(inWidth, inHeight, 0);
  for (int y = 0; y < 10; ++y) std::memset(alpha.GetWritableRow(y), 255, inWidth);
  return alpha;
}

// Each test runs with a pool of 1 and of 8 workers; the answers are the same.
class RecolourFringeTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

TEST_P(RecolourFringeTest, CapAlphaLowersRingsOneToFourOnly) {
  // Person from column 3; column 4 already lies below its ring's cap, column 7 is beyond ring 4.
  const std::vector<int> row = {0, 50, 100, 255, 120, 255, 255, 200, 255};
  Image alpha = mattetest::GreyFromRows({row, row, row});
  Image colour = ColourFrom(9, 3, [](int x, int y) { return Colour{x * 20, y * 30, 7}; });
  const Image colourBefore = mattetest::Copy(colour);
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  filter->Apply(colour, alpha, RecolourFringe_CapAlpha);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(mattetest::Row(alpha, y, 0, 9), (std::vector<uint8_t>{0, 50, 100, 124, 120, 132, 255, 200, 255}));
  EXPECT_TRUE(mattetest::SameBytes(colour, colourBefore));
}

TEST_P(RecolourFringeTest, MeanRepaintsDeepestRingFirstFromDeeperNeighbours) {
  // Ring 1 at column 1 to ring 4 at column 4; columns 5 to 7 are person no ring reaches.
  // Channel 0: ring 4 (50 + 60) / 2 = 55, ring 3 (40 + 55) / 2 = 47, ring 2 (30 + 47) / 2 = 38,
  // ring 1 (20 + 38) / 2 = 29. Channel 1 likewise: 200, 207, 216, 225.
  Image alpha = mattetest::GreyFromRows({{0, 0, 255, 255, 255, 255, 255, 255}});
  Image colour = ColourFrom(8, 1, [](int x, int) { return Colour{10 + 10 * x, 245 - 10 * x, 7}; });
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  filter->Apply(colour, alpha, RecolourFringe_Mean);
  const std::vector<Colour> expected = {{10, 245, 7},  {29, 225, 7},  {38, 216, 7},  {47, 207, 7},
                                        {55, 200, 7},  {60, 195, 7},  {70, 185, 7},  {80, 175, 7}};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(At(colour, x, 0), expected[size_t(x)]) << "column " << x;

  // A two-pixel line: ring 2 has no deeper neighbour and keeps its colour; ring 1 takes the mean
  // with the ring-2 pixel beside it.
  Image line = mattetest::GreyFromRows({{0, 255, 255, 0}});
  Image lineColour = ColourFrom(4, 1, [](int x, int) { return Colour{10 * x, 100, 3 * x}; });
  filter->Apply(lineColour, line, RecolourFringe_Mean);
  EXPECT_EQ(At(lineColour, 0, 0), (Colour{5, 100, 1}));
  EXPECT_EQ(At(lineColour, 1, 0), (Colour{10, 100, 3}));
  EXPECT_EQ(At(lineColour, 2, 0), (Colour{20, 100, 6}));
  EXPECT_EQ(At(lineColour, 3, 0), (Colour{25, 100, 7}));
}

TEST_P(RecolourFringeTest, NearestTakesTheClosestSampleWithinSixRowsAndColumns) {
  // Samples are the left neighbours of rings 4 to 6 (rows 7 to 5). A second, thin band at rows 20
  // and 21 has rings 1 and 2 only, more than six rows from every sample: it keeps its colours.
  Image alpha = BandAlpha(14, 24);
  std::memset(alpha.GetWritableRow(20), 255, 14);
  std::memset(alpha.GetWritableRow(21), 255, 14);
  Image colour = ColourFrom(14, 24, [](int x, int y) { return Colour{10 * x, 10 * y, 100}; });
  const Image before = mattetest::Copy(colour);
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  filter->Apply(colour, alpha, RecolourFringe_Nearest);
  // Pixel (x, y) of rings 1 to 4 is closest to the sample at (x, 7), lent by (x + 1, 7); the
  // last column has none, and takes the one at (12, 7).
  for (int y = 7; y <= 10; ++y)
    for (int x = 0; x < 14; ++x) EXPECT_EQ(At(colour, x, y), (Colour{10 * std::min(x, 12), 70, 100})) << x << "," << y;
  for (int y = 0; y < 24; ++y) {
    if (y >= 7 && y <= 10) continue;
    EXPECT_EQ(mattetest::Row(colour, y, 0, 42), mattetest::Row(before, y, 0, 42)) << "row " << y;
  }
}

TEST_P(RecolourFringeTest, NearestTieGoesToTheUpperSample) {
  // Samples of rows 5 and 7 lie 10 from the grey of rings 1 to 3; row 5 is searched first.
  Image alpha = BandAlpha(8, 14);
  Image colour = ColourFrom(8, 14, [](int, int y) {
    return y == 5 ? Colour{110, 100, 100} : y == 6 ? Colour{130, 100, 100} : y == 7 ? Colour{90, 100, 100}
                                                                                    : Colour{100, 100, 100};
  });
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  filter->Apply(colour, alpha, RecolourFringe_Nearest);
  for (int x = 0; x < 8; ++x) {
    for (int y = 8; y <= 10; ++y) EXPECT_EQ(At(colour, x, y), (Colour{110, 100, 100})) << x << "," << y;
    EXPECT_EQ(At(colour, x, 7), (Colour{90, 100, 100}));
  }
}

TEST_P(RecolourFringeTest, NearestTakesNoSampleLeftOfTheFirstColumn) {
  // One column: every ring pixel lies in column 0, so there is nothing to sample.
  Image alpha = mattetest::GreyFromRows({{0}, {255}, {255}, {255}, {255}, {255}, {255}, {255}, {255}, {255}});
  Image colour = ColourFrom(1, 10, [](int, int y) { return Colour{20 * y, 3, 250 - 20 * y}; });
  const Image before = mattetest::Copy(colour);
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  filter->Apply(colour, alpha, RecolourFringe_Nearest);
  EXPECT_TRUE(mattetest::SameBytes(colour, before));
}

TEST_P(RecolourFringeTest, UnfitImagesAndMattesWithoutOutlineChangeNothing) {
  struct Case {
    const char* mName;
    uint32_t mColourWidth, mColourHeight;
    int32_t mColourFormat;
    uint32_t mAlphaWidth, mAlphaHeight;
    int32_t mAlphaFormat;
    int mAlphaValue;  // -1: a vertical step
  };
  const Case cases[] = {
      {"wider alpha", 12, 8, PixelFormat_RGB, 13, 8, PixelFormat_UInt8, -1},
      {"taller alpha", 12, 8, PixelFormat_RGB, 12, 9, PixelFormat_UInt8, -1},
      {"four-byte colour", 12, 8, PixelFormat_RGBA, 12, 8, PixelFormat_UInt8, -1},
      {"two-byte alpha", 12, 8, PixelFormat_RGB, 12, 8, PixelFormat_GreyAlpah8, -1},
      {"all person", 12, 8, PixelFormat_RGB, 12, 8, PixelFormat_UInt8, 115},
      {"all background", 12, 8, PixelFormat_RGB, 12, 8, PixelFormat_UInt8, 114},
  };
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  for (const Case& c : cases) {
    for (RecolourFringeMode mode : {RecolourFringe_Mean, RecolourFringe_Nearest, RecolourFringe_CapAlpha}) {
      Image colour(c.mColourWidth, c.mColourHeight, c.mColourFormat);
      Image alpha(c.mAlphaWidth, c.mAlphaHeight, c.mAlphaFormat);
      mattetest::Lcg random(3);
      for (uint32_t y = 0; y < c.mColourHeight; ++y)
        for (int i = 0; i < int(c.mColourWidth) * colour.GetBytesPerPixel(); ++i)
          colour.GetWritableRow(int(y))[i] = uint8_t(random.Below(256));
      for (uint32_t y = 0; y < c.mAlphaHeight; ++y)
        for (int i = 0; i < int(c.mAlphaWidth) * alpha.GetBytesPerPixel(); ++i)
          alpha.GetWritableRow(int(y))[i] = uint8_t(c.mAlphaValue >= 0 ? c.mAlphaValue : i < 6 ? 255 : 0);
      const Image colourBefore = mattetest::Copy(colour), alphaBefore = mattetest::Copy(alpha);
      filter->Apply(colour, alpha, mode);
      EXPECT_TRUE(mattetest::SameBytes(colour, colourBefore)) << c.mName << ", mode " << int(mode);
      EXPECT_TRUE(mattetest::SameBytes(alpha, alphaBefore)) << c.mName << ", mode " << int(mode);
    }
  }
}

// The outline scan claims rows a few at a time and the rings points in chunks: a speckled matte
// with odd sides large enough for the pool, and one it leaves to the calling thread, give the
// calling thread's bytes in every mode on any worker count.
TEST_P(RecolourFringeTest, PooledRingsGiveTheCallingThreadsBytes) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{331, 211}, {97, 61}}) {
    const Image alpha = mattetest::BlobMatte(width, height, 8);
    const Image colour = mattetest::Noise(width, height, PixelFormat_RGB, 9);
    for (RecolourFringeMode mode : {RecolourFringe_Mean, RecolourFringe_Nearest, RecolourFringe_CapAlpha}) {
      auto run = [&] {
        std::pair<Image, Image> out{mattetest::Copy(colour), mattetest::Copy(alpha)};
        CreateRecolourFringe()->Apply(out.first, out.second, mode);
        return out;
      };
      std::pair<Image, Image> alone;
      mattetest::OnCallingThreadOnly([&] { alone = run(); });
      const auto pooled = run();
      SCOPED_TRACE(::testing::Message() << width << "x" << height << ", mode " << int(mode));
      EXPECT_TRUE(mattetest::SameBytes(pooled.first, alone.first));
      EXPECT_TRUE(mattetest::SameBytes(pooled.second, alone.second));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, RecolourFringeTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
