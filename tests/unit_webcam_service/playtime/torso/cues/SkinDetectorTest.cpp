#include "unit_webcam_service/playtime/torso/cues/DifferenceMemory.h"
#include "unit_webcam_service/playtime/torso/cues/MovingWindowMean.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/cues/SkinPrior.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

// Level and weights of one byte by the rule: level trunc(v x 31 / 255), upper weight the
// truncated fraction x 64.
struct Axis {
  int lower, upper, wLower, wUpper;
};
Axis AxisOf(int inV) {
  const double x = inV * 31.0 / 255.0;
  const int lower = int(x);
  const int wUpper = int((x - lower) * 64.0 + 1e-9);
  return {lower, std::min(lower + 1, 31), 64 - wUpper, wUpper};
}

// Trilinear value of a pixel over 8-bit corner values: the fixed-point steps are exact, so the
// result is the floor of the weighted sum over 2^18.
int ExpectedCubeValue(const uint8_t* inCells, int inR, int inG, int inB) {
  const Axis a[3] = {AxisOf(inR), AxisOf(inG), AxisOf(inB)};
  int64_t sum = 0;
  for (int i = 0; i < 8; ++i) {
    const int r = (i & 4) ? a[0].upper : a[0].lower, g = (i & 2) ? a[1].upper : a[1].lower,
              b = (i & 1) ? a[2].upper : a[2].lower;
    const int64_t w = int64_t((i & 4) ? a[0].wUpper : a[0].wLower) * ((i & 2) ? a[1].wUpper : a[1].wLower) *
                      ((i & 1) ? a[2].wUpper : a[2].wLower);
    sum += w * inCells[r * 1024 + g * 32 + b];
  }
  return int(sum >> 18);
}

uint8_t At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

TEST(SkinPrior, DampingByRedLevel) {
  std::vector<uint8_t> cells(kSkinCubeCells, 100);
  DampSkinPrior(cells.data());
  const int expected[32] = {20, 20, 20, 20, 30, 40, 60, 80, 100, 100, 100, 100, 100, 100, 100, 100,
                            100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 75, 50, 0, 15};
  for (int r = 0; r < 32; ++r)
    for (int i : {0, 517, 1023}) EXPECT_EQ(cells[size_t(r * 1024 + i)], expected[r]) << "R level " << r;
}

TEST(SkinPrior, ModelHasTheShapeOfALearnedSkinDistribution) {
  std::vector<uint8_t> cells(kSkinCubeCells);
  MakeSkinPriorModel(cells.data());
  int nonZero = 0, peak = 0;
  double sum = 0, r = 0, g = 0, b = 0;
  std::vector<double> massByRed(32, 0.0);
  for (int i = 0; i < kSkinCubeCells; ++i) {
    const int v = cells[size_t(i)];
    nonZero += v != 0;
    peak = std::max(peak, v);
    sum += v;
    r += v * (i >> 10);
    g += v * ((i >> 5) & 31);
    b += v * (i & 31);
    massByRed[size_t(i >> 10)] += v;
  }
  EXPECT_EQ(peak, 255);
  EXPECT_NEAR(nonZero, 5872, 400);
  EXPECT_NEAR(r / sum, 18.7, 0.5);
  EXPECT_NEAR(g / sum, 13.6, 0.5);
  EXPECT_NEAR(b / sum, 11.3, 0.5);
  for (int level = 1; level <= 27; ++level) EXPECT_GT(massByRed[size_t(level)], massByRed[size_t(level - 1)]);
  for (int level = 28; level < 32; ++level) EXPECT_LE(massByRed[size_t(level)], massByRed[size_t(level - 1)]);
}

TEST(SkinDetector, PriorMapInterpolatesTheDampedPrior) {
  auto detector = CreateSkinDetector();
  ASSERT_TRUE(detector);
  std::mt19937 random(7);
  Image image(61, 3, PixelFormat_RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 61; ++x)
      SetPixel(image, x, y, uint8_t(110 + random() % 120), uint8_t(60 + random() % 90), uint8_t(40 + random() % 90));
  SetPixel(image, 0, 0, 0, 255, 0);       // single cells on the level boundaries
  SetPixel(image, 1, 0, 165, 107, 90);    // near the skin locus
  Image map;
  ASSERT_TRUE(detector->GetHistogramMap(image, false, map));
  ASSERT_EQ(map.GetFormat(), PixelFormat_UInt8);
  const uint8_t* prior = GetSkinPrior();
  int skin = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 61; ++x) {
      const uint8_t* p = image.GetRow(y) + 3 * x;
      ASSERT_EQ(At(map, x, y), ExpectedCubeValue(prior, p[0], p[1], p[2])) << x << "," << y;
      skin += At(map, x, y) > 0;
    }
  EXPECT_EQ(At(map, 0, 0), prior[0 * 1024 + 31 * 32 + 0]);
  EXPECT_GT(At(map, 1, 0), 200);
  EXPECT_GT(skin, 10);
}

TEST(SkinDetector, LearnedMapIsZeroUntilARegionIsLearned) {
  auto detector = CreateSkinDetector();
  Image image = MakeRGB(8, 6, 165, 107, 90);
  Image map;
  ASSERT_TRUE(detector->GetHistogramMap(image, true, map));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(At(map, x, y), 0);

  // A region of one colour: each cell holds area x weight x prior x 0.01 over 10 x area.
  ASSERT_TRUE(detector->LearnRegion(image, Rect{2, 1, 6, 5}));
  ASSERT_TRUE(detector->LearnRegion(image, Rect{3, 3, 3, 5}));  // empty: adds nothing
  std::vector<uint8_t> corners(kSkinCubeCells, 0);
  const uint8_t* prior = GetSkinPrior();
  const Axis a[3] = {AxisOf(165), AxisOf(107), AxisOf(90)};
  for (int i = 0; i < 8; ++i) {
    const int cell = ((i & 4) ? a[0].upper : a[0].lower) * 1024 + ((i & 2) ? a[1].upper : a[1].lower) * 32 +
                     ((i & 1) ? a[2].upper : a[2].lower);
    const double w = double((i & 4) ? a[0].wUpper : a[0].wLower) * ((i & 2) ? a[1].wUpper : a[1].wLower) *
                     ((i & 1) ? a[2].wUpper : a[2].wLower);
    corners[size_t(cell)] = uint8_t(std::min(255.0, std::trunc(16.0 * w * prior[cell] * 0.01 / 160.0)));
  }
  ASSERT_TRUE(detector->GetHistogramMap(image, true, map));
  EXPECT_EQ(At(map, 0, 0), ExpectedCubeValue(corners.data(), 165, 107, 90));
  EXPECT_GT(At(map, 0, 0), 0);
}

// Reference from a grey rectangle: chromaticity (1, 1).
TEST(SkinDetector, ChromaMapRampsWithDistanceFromTheReference) {
  auto detector = CreateSkinDetector();
  Image image = MakeRGB(6, 4, 100, 100, 100);
  struct Case {
    uint8_t r, g, b;
    int expected;
  };
  // s = 300 makes the chromaticity (R / 100, G / 100).
  const Case cases[] = {{100, 100, 100, 255}, {104, 100, 96, 255}, {115, 100, 85, 127},
                        {125, 100, 75, 0},    {140, 80, 80, 0},     {0, 0, 0, 0}};
  for (int i = 0; i < 6; ++i) SetPixel(image, i, 3, cases[i].r, cases[i].g, cases[i].b);
  Image map;
  ASSERT_TRUE(detector->GetChromaMap(image, Rect{0, 0, 6, 3}, map));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(map, i, 3), cases[i].expected) << "case " << i;

  // An empty rectangle keeps the reference, even on a frame of other colours.
  Image red = MakeRGB(6, 4, 200, 20, 20);
  ASSERT_TRUE(detector->GetChromaMap(red, Rect{1, 1, 1, 3}, map));
  EXPECT_EQ(At(map, 0, 0), 0);
  ASSERT_TRUE(detector->GetChromaMap(image, Rect{2, 2, 4, 2}, map));
  EXPECT_EQ(At(map, 0, 0), 255);
}

TEST(SkinDetector, ChromaReferenceStartsAtZero) {
  auto detector = CreateSkinDetector();
  Image image = MakeRGB(3, 1, 100, 100, 100);
  SetPixel(image, 1, 0, 0, 0, 0);
  SetPixel(image, 2, 0, 0, 1, 254);  // chromaticity (0, 0.0118)
  Image map;
  ASSERT_TRUE(detector->GetChromaMap(image, Rect{}, map));
  EXPECT_EQ(At(map, 0, 0), 0);
  EXPECT_EQ(At(map, 1, 0), 255);
  EXPECT_EQ(At(map, 2, 0), 255);
}

TEST(MovingWindowMean, KeepsTheLastWindowOfValues) {
  MovingWindowMean mean(200);
  EXPECT_EQ(mean.GetMean(), 0.0);
  mean.Add(1000.0);
  for (int i = 0; i < 199; ++i) mean.Add(2.0);
  EXPECT_NEAR(mean.GetMean(), (1000.0 + 199 * 2.0) / 200.0, 1e-9);
  mean.Add(2.0);  // the 201st value pushes the first out
  EXPECT_NEAR(mean.GetMean(), 2.0, 1e-9);
  EXPECT_EQ(mean.GetCount(), 200);
}

TEST(DifferenceMemory, RisesWithChangeAndDecays) {
  Image a = MakeRGB(4, 1, 50, 50, 50), b = MakeRGB(4, 1, 50, 50, 50);
  SetPixel(b, 1, 0, 60, 55, 54);  // sad 19: 24 x 11 - 16 = 248
  SetPixel(b, 2, 0, 58, 50, 50);  // sad 8: no gain
  SetPixel(b, 3, 0, 100, 50, 50);
  Image memory(4, 1, PixelFormat_UInt8);
  const uint8_t start[4] = {10, 0, 30, 200};
  for (int x = 0; x < 4; ++x) memory.GetWritableRow(0)[x] = start[x];
  ASSERT_TRUE(UpdateDifferenceMemory(a, b, memory, 8));
  const uint8_t expected[4] = {0, 248, 14, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(memory.GetRow(0)[x], expected[x]) << x;
  Image small = MakeRGB(3, 1, 0, 0, 0);
  EXPECT_FALSE(UpdateDifferenceMemory(small, b, memory, 8));
  EXPECT_EQ(memory.GetRow(0)[1], 248);
}

TEST(SkinDetector, AstronautFaceAgainstSuit) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  auto detector = CreateSkinDetector();
  Image map;
  // The stage passes the inner part of the face rectangle (162,54)-(285,177): 20 per cent in.
  const Rect inner{186, 78, 260, 152};
  ASSERT_TRUE(detector->GetChromaMap(photo, inner, map));
  auto meanOver = [&](const Rect& inRect) {
    double sum = 0;
    for (int y = inRect.y0; y < inRect.y1; ++y)
      for (int x = inRect.x0; x < inRect.x1; ++x) sum += At(map, x, y);
    return sum / (double(inRect.Width()) * inRect.Height());
  };
  EXPECT_GT(meanOver(inner), 200.0);
  EXPECT_LT(meanOver(Rect{150, 300, 350, 512}), 50.0);
}

}  // namespace
}  // namespace vek::gfx
