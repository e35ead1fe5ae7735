#include "unit_webcam_service/playtime/torso/models/TorsoBandedImpl.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBandTable.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Grey;
using testing::MakeRGB;

bool AllEqual(const Image& inImage, uint8_t inValue) {
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x)
      if (inImage.GetRow(y)[x] != inValue) return false;
  return true;
}

class TorsoBandedTest : public ::testing::Test {
 protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

// Typed from the table of the rules, rows given once or as ranges: first row, last row, min, max,
// centre range, largest increase, largest decrease.
TEST(TorsoBandTable, MatchesTheTableEntryByEntry) {
  const int table[][7] = {
      {0, 0, 0, 0, 4, 5, 0},       {1, 1, 2, 2, 5, 5, 0},       {2, 2, 3, 5, 5, 6, 0},       {3, 3, 3, 8, 5, 6, 0},
      {4, 4, 3, 9, 6, 6, 0},       {5, 5, 3, 10, 7, 6, 0},      {6, 6, 3, 10, 7, 6, 0},      {7, 7, 4, 11, 8, 6, 0},
      {8, 8, 5, 11, 9, 3, 0},      {9, 9, 6, 11, 9, 1, 0},      {10, 10, 7, 11, 9, 1, 1},    {11, 11, 7, 11, 9, 1, 1},
      {12, 12, 7, 12, 8, 1, 1},    {13, 17, 7, 12, 7, 1, 1},    {18, 18, 7, 12, 8, 1, 1},    {19, 19, 7, 12, 8, 2, 2},
      {20, 20, 7, 12, 11, 3, 1},   {21, 21, 6, 13, 13, 3, 1},   {22, 22, 6, 13, 16, 4, 1},   {23, 23, 6, 13, 18, 4, 1},
      {24, 24, 5, 14, 19, 5, 1},   {25, 25, 5, 16, 20, 5, 1},   {26, 26, 5, 18, 21, 6, 1},   {27, 27, 5, 19, 22, 6, 1},
      {28, 28, 5, 20, 23, 6, 1},   {29, 29, 5, 20, 24, 6, 1},   {30, 30, 5, 21, 24, 7, 1},   {31, 31, 6, 22, 25, 7, 1},
      {32, 32, 10, 22, 25, 7, 1},  {33, 33, 11, 23, 25, 7, 1},  {34, 34, 14, 24, 26, 7, 1},  {35, 35, 16, 24, 26, 7, 1},
      {36, 36, 17, 25, 26, 7, 1},  {37, 37, 18, 25, 26, 7, 1},  {38, 38, 18, 26, 27, 6, 1},  {39, 39, 19, 26, 27, 6, 1},
      {40, 40, 19, 26, 27, 5, 1},  {41, 41, 20, 27, 27, 5, 0},  {42, 42, 20, 27, 28, 5, 0},  {43, 43, 20, 27, 28, 4, 0},
      {44, 44, 21, 28, 28, 4, 0},  {45, 45, 21, 28, 28, 3, 0},  {46, 46, 21, 28, 29, 2, 0},  {47, 47, 21, 29, 29, 2, 0},
      {48, 48, 22, 29, 29, 2, 0},  {49, 49, 22, 30, 29, 2, 0},  {50, 50, 23, 30, 30, 2, 0},  {51, 51, 23, 30, 30, 2, 0},
      {52, 52, 24, 31, 30, 2, 0},  {53, 56, 24, 31, 31, 2, 0},  {57, 60, 24, 31, 32, 2, 0},  {61, 63, 24, 31, 33, 2, 0},
  };
  int next = 0;
  for (const auto& entry : table) {
    ASSERT_EQ(entry[0], next);
    for (int g = entry[0]; g <= entry[1]; ++g, ++next) {
      const TorsoBand& band = kTorsoBandTable[size_t(g)];
      EXPECT_EQ(band.mMinHalfWidth, entry[2]) << "row " << g;
      EXPECT_EQ(band.mMaxHalfWidth, entry[3]) << "row " << g;
      EXPECT_EQ(band.mCentreRange, entry[4]) << "row " << g;
      EXPECT_EQ(band.mMaxIncrease, entry[5]) << "row " << g;
      EXPECT_EQ(band.mMaxDecrease, entry[6]) << "row " << g;
    }
  }
  EXPECT_EQ(next, kTorsoBandRows);
}

// A face box 16 pixels wide makes the grid unit 1: grid row g is image row top + g - 12, and a band
// of half-width w centred on grid column 40 covers trunc(cx + 0.5 - w) .. trunc(cx + 0.5 + w + 1).
TEST_F(TorsoBandedTest, BandsOnAUnitGrid) {
  const TorsoBandedImpl model;
  TorsoBandedImpl::BandStack bands;
  for (int g = 1; g < 64; ++g) bands[size_t(g)] = TorsoBandedImpl::Band{40, 5};
  bands[0] = TorsoBandedImpl::Band{40, 0};
  bands[30] = TorsoBandedImpl::Band{43, 5};
  Image image = Grey(200, 140, 9);
  model.RasteriseBands(Rect{100, 50, 116, 66}, bands, image);  // centre 108: rows 38 .. 101
  for (int y = 0; y < 140; ++y) {
    int first = 0, end = 0;
    if (y >= 39) {
      first = 103;
      end = 114;
    }
    // Every row is a grid row: row 68, grid row 30, alone is three columns right.
    if (y == 68) first = 106, end = 117;
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(image.GetRow(y)[x], x >= first && x < end ? 255 : 0) << x << "," << y;
  }
}

TEST_F(TorsoBandedTest, EmptyFaceBoxDoesNothing) {
  TorsoBandedImpl model;
  Image output = Grey(64, 48, 77);
  for (const Rect& face : {Rect{30, 10, 30, 20}, Rect{30, 10, 40, 10}, Rect{40, 10, 30, 20}})
    EXPECT_FALSE(model.Fit(MakeRGB(64, 48, 10, 20, 30), face, output));
  EXPECT_TRUE(AllEqual(output, 77));
  EXPECT_EQ(model.GetForeground().GetTotal(), 0);
}

// No band stack reaches the last grid row with a positive cost: on a uniform frame every cell is
// mostly background, or the grid lies below the frame. The tri-map is then all 0.
TEST_F(TorsoBandedTest, NoEndCellGivesAnEmptyTrimap) {
  for (const Rect& face : {Rect{150, 60, 166, 76}, Rect{150, 400, 166, 416}}) {
    TorsoBandedImpl model;
    Image output = Grey(320, 180, 77);
    EXPECT_TRUE(model.Fit(MakeRGB(320, 180, 10, 20, 30), face, output));
    EXPECT_TRUE(AllEqual(output, 0)) << face.y0;
  }
}

// The undecided band is max(1, height x 4 / 180) pixels on each side of the outline. Below the
// last grid row the band stack's last interval repeats, so the bottom row has a straight outline.
TEST_F(TorsoBandedTest, BandWidthFollowsTheHeight) {
  const struct {
    int mHeight;
    int mFaceTop;
    int mLayers;
  } cases[] = {{90, 20, 2}, {45, -10, 1}, {180, 30, 4}};
  for (const auto& c : cases) {
    TorsoBandedImpl model;
    const Rect face{72, c.mFaceTop, 88, c.mFaceTop + 16};
    TorsoBandedImpl::BandStack person;
    for (int g = 0; g < 64; ++g)
      person[size_t(g)] = {40, (kTorsoBandTable[size_t(g)].mMinHalfWidth + kTorsoBandTable[size_t(g)].mMaxHalfWidth) / 2};
    Image mask = Grey(160, c.mHeight, 0);
    model.RasteriseBands(face, person, mask);
    Image frame = MakeRGB(160, c.mHeight, 30, 60, 200);
    for (int y = 0; y < c.mHeight; ++y)
      for (int x = 0; x < 160; ++x)
        if (mask.GetRow(y)[x] == 255) testing::SetPixel(frame, x, y, 230, 190, 150);
    Image output;
    ASSERT_TRUE(model.Fit(frame, face, output));
    const uint8_t* bottom = output.GetRow(c.mHeight - 1);
    int x = 0;
    while (x < 160 && bottom[x] == 0) ++x;
    int band = 0;
    while (x < 160 && bottom[x] == 128) ++x, ++band;
    EXPECT_EQ(band, 2 * c.mLayers) << c.mHeight;
    EXPECT_EQ(x < 160 ? bottom[x] : 0, 255) << c.mHeight;
    EXPECT_EQ(model.GetBands()[0].mHalfWidth, 0);
  }
}

// A face 272 pixels wide makes cells of 17 x 17 pixels. On a uniform frame every pixel contributes
// the same value, above 226, so a full cell sums to more than 16 bits hold: every cell that got
// pixels must still hold that value.
TEST_F(TorsoBandedTest, WideFaceCellsKeepTheirMean) {
  TorsoBandedImpl model;
  Image output;
  model.Fit(MakeRGB(400, 300, 90, 120, 30), Rect{64, 100, 336, 372}, output);
  std::set<int32_t> values;
  int cells = 0;
  for (int g = 0; g < 64; ++g) {
    for (int k = 0; k < 80; ++k) {
      if (model.GetCell(g, k) == 0) continue;
      values.insert(model.GetCell(g, k));
      ++cells;
    }
  }
  ASSERT_EQ(values.size(), 1u);
  EXPECT_GT(*values.begin(), 226);
  EXPECT_GE(cells, 200);
}

TEST_F(TorsoBandedTest, OutlineConvergesWithinTenFrames) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoBandedImpl model;
  Image output;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(model.Fit(scene.mFrame, scene.mFace, output));
  EXPECT_GE(testing::OutlineAgreement(scene, output, 3), 0.9);
}

// With a limit of 300,000 counts the totals are halved every few fits and each stays the sum of its
// counts.
TEST_F(TorsoBandedTest, HistogramsStayWithinTheLimit) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoBandedImpl model;
  const int32_t limit = 300000;
  model.SetTotalLimit(limit);
  Image output;
  const int halvings = testing::CountHalvings(model.GetForeground(), model.GetBackground(), limit, 12,
                                              [&] { ASSERT_TRUE(model.Fit(scene.mFrame, scene.mFace, output)); });
  EXPECT_GE(halvings, 2);
}

// With the pool held by the test every job runs on the calling thread: 8 workers give the same bytes.
TEST(TorsoBandedWorkers, OneAndEightWorkersAgree) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  WorkerPool::InitialiseWithCount(Thread::kLowest, 8);
  const testing::PersonScene scene = testing::MakePersonScene();
  auto fits = [&] {
    std::vector<Image> result;
    TorsoBandedImpl model;
    for (int i = 0; i < 5; ++i) {
      Image output;
      model.Fit(scene.mFrame, scene.mFace, output);
      result.push_back(output);
    }
    return result;
  };
  testing::ExpectPooledAndCallingThreadAgree(fits);
}

}  // namespace
}  // namespace vek::gfx
