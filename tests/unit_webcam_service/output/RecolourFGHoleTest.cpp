#include "unit_webcam_service/output/RecolourFGHole.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

std::vector<int> MaskValues(const Image& inMask) {
  std::vector<int> values;
  for (uint32_t y = 0; y < inMask.GetHeight(); ++y)
    for (uint32_t x = 0; x < inMask.GetWidth(); ++x) values.push_back(inMask.GetRow(int(y))[x]);
  return values;
}

// Every pixel of the colour image set to the bytes given.
Image Uniform(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, std::vector<uint8_t> inBytes) {
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));  // once a row: it takes the image's lock
    for (uint32_t x = 0; x < inWidth; ++x)
      for (size_t c = 0; c < inBytes.size(); ++c) row[x * inBytes.size() + c] = inBytes[c];
  }
  return image;
}

// Each test runs with a pool of 1 and of 8 workers; the answers are the same.
class RecolourFGHoleTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

TEST_P(RecolourFGHoleTest, RingsAverageWhatLiesOutsideThemOutermostFirst) {
  // One row: background 10 and 41 (channel 0), person from column 2. Ring 1 at column 2 averages
  // the two background pixels: (10 + 41) / 2 = 25; ring 2 at column 3 sees column 1 and the
  // repainted ring 1: (41 + 25) / 2 = 33.
  Image mask = mattetest::GreyFromRows({{0, 0, 255, 255}});
  Image colour(4, 1, PixelFormat_RGB);
  const uint8_t bytes[12] = {10, 100, 0, 41, 201, 3, 250, 250, 250, 250, 250, 250};
  std::memcpy(colour.GetWritablePixels(), bytes, sizeof(bytes));
  auto filter = CreateRecolourFGHoleRGB();
  ASSERT_TRUE(filter);
  filter->Apply(colour, mask);
  EXPECT_EQ(MaskValues(mask), (std::vector<int>{0, 0, 1, 2}));
  const uint8_t* p = colour.GetPixels();
  EXPECT_EQ(std::vector<int>(p, p + 12), (std::vector<int>{10, 100, 0, 41, 201, 3, 25, 150, 1, 33, 175, 2}));
}

TEST_P(RecolourFGHoleTest, RingsGrowOnlyThroughFullPersonValues) {
  // A 100 inside the person is neither ring nor crossed: the pixel below it is reached one ring
  // late, the one below that not at all.
  Image mask = mattetest::GreyFromRows({{0, 0, 0, 0, 0, 0, 0},
                             {255, 255, 255, 255, 255, 255, 255},
                             {255, 255, 255, 100, 255, 255, 255},
                             {255, 255, 255, 255, 255, 255, 255},
                             {255, 255, 255, 255, 255, 255, 255},
                             {255, 255, 255, 255, 255, 255, 255},
                             {255, 255, 255, 255, 255, 255, 255}});
  Image colour = Uniform(7, 7, PixelFormat_RGBA, {200, 150, 100, 77});
  for (int x = 0; x < 7; ++x) {
    uint8_t* p = colour.GetWritableRow(0) + x * 4;
    p[0] = 5, p[1] = 6, p[2] = 7;
  }
  auto filter = CreateRecolourFGHoleRGBA();
  ASSERT_TRUE(filter);
  filter->Apply(colour, mask);
  const std::vector<int> expected = {0,   0,   0,   0,   0,   0,   0,    //
                                     1,   1,   1,   1,   1,   1,   1,    //
                                     2,   2,   2,   100, 2,   2,   2,    //
                                     3,   3,   3,   4,   3,   3,   3,    //
                                     4,   4,   4,   255, 4,   4,   4,    //
                                     255, 255, 255, 255, 255, 255, 255,  //
                                     255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(MaskValues(mask), expected);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t* p = colour.GetRow(y) + x * 4;
      const int m = expected[size_t(y * 7 + x)];
      const bool repainted = m >= 1 && m <= 4;
      const bool background = m == 0;
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      if (repainted || background) {
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{5, 6, 7}));
      } else {
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{200, 150, 100}));
      }
      EXPECT_EQ(p[3], 77) << "the fourth byte is never touched";
    }
}

TEST_P(RecolourFGHoleTest, NoRingLeavesEverythingAsItWas) {
  struct Case {
    const char* mName;
    uint8_t mMaskValue;
  };
  for (const Case& c : {Case{"all background", 0}, Case{"all person", 255}}) {
    SCOPED_TRACE(c.mName);
    Image mask = mattetest::Filled(6, 5, c.mMaskValue);
    Image colour = Uniform(6, 5, PixelFormat_RGB, {1, 2, 3});
    colour.GetWritableRow(2)[9] = 99;
    const std::vector<int> before = MaskValues(mask);
    CreateRecolourFGHoleRGB()->Apply(colour, mask);
    EXPECT_EQ(MaskValues(mask), before);
    EXPECT_EQ(colour.GetRow(2)[9], 99);
    EXPECT_EQ(colour.GetRow(4)[15], 1);
  }
}

TEST_P(RecolourFGHoleTest, SizesThatDisagreeChangeNothing) {
  Image mask = mattetest::GreyFromRows({{0, 255, 255}, {0, 255, 255}});
  Image colour = Uniform(3, 3, PixelFormat_RGB, {9, 9, 9});
  CreateRecolourFGHoleRGB()->Apply(colour, mask);
  EXPECT_EQ(MaskValues(mask), (std::vector<int>{0, 255, 255, 0, 255, 255}));
}

// The edge scan claims rows a few at a time and the rings points in chunks: a speckled matte with
// odd sides large enough for the pool, and one it leaves to the calling thread, repaint the
// calling thread's bytes on any worker count.
TEST_P(RecolourFGHoleTest, PooledRepaintGivesTheCallingThreadsBytes) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{331, 211}, {97, 61}}) {
    Image mask = mattetest::BlobMatte(width, height, 4);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = mask.GetWritableRow(int(y));
      for (uint32_t x = 0; x < width; ++x) row[x] = row[x] >= 128 ? 255 : 0;
    }
    const Image colour = mattetest::Noise(width, height, PixelFormat_RGB, 6);
    auto run = [&] {
      std::pair<Image, Image> out{mattetest::Copy(colour), mattetest::Copy(mask)};
      CreateRecolourFGHoleRGB()->Apply(out.first, out.second);
      return out;
    };
    std::pair<Image, Image> alone;
    mattetest::OnCallingThreadOnly([&] { alone = run(); });
    const auto pooled = run();
    EXPECT_TRUE(mattetest::SameBytes(pooled.first, alone.first)) << width << "x" << height;
    EXPECT_TRUE(mattetest::SameBytes(pooled.second, alone.second)) << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, RecolourFGHoleTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
