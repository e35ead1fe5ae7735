#include "unit_webcam_service/playtime/depth/cleanup/DepthSmoothing.h"

#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) image.GetWritableRow(y)[x] = inValue;
  return image;
}

Image Work(int inWidth, int inHeight, const std::vector<uint16_t>& inValues) {
  Image work(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt16);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      reinterpret_cast<uint16_t*>(work.GetWritableRow(y))[x] = inValues[size_t(y * inWidth + x)];
  return work;
}

uint16_t WorkAt(const Image& inWork, int inX, int inY) {
  return reinterpret_cast<const uint16_t*>(inWork.GetRow(inY))[inX];
}

// An edge map of the right size with every boundary at one strength.
Image FlatEdges(int inWidth, int inHeight, uint8_t inStrength) {
  Image edges(uint32_t(inWidth + 1), uint32_t(inHeight + 1), PixelFormat_GreyAlpah8);
  for (int y = 0; y <= inHeight; ++y)
    for (int x = 0; x < 2 * (inWidth + 1); ++x) edges.GetWritableRow(y)[x] = inStrength;
  return edges;
}

TEST(DepthRamp, RowsRunFromAToB) {
  Image image = Grey(5, 144, 0);
  ASSERT_TRUE(ProcessRamp(image, 64, 192));
  EXPECT_EQ(image.GetFormat(), PixelFormat_UInt8);
  // 64 + y x 128 / 143, truncated.
  for (const auto& [row, value] : {std::pair{0, 64}, {1, 64}, {71, 127}, {72, 128}, {142, 191}, {143, 192}})
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetRow(row)[x], value) << row;
  // Falling ramps truncate toward zero: 200 - 10 x 100 / 143 = 200 - 6.99.
  ASSERT_TRUE(ProcessRamp(image, 200, 100));
  EXPECT_EQ(image.GetRow(10)[0], 194);
  // One row has no span: it holds a.
  Image row = Grey(4, 1, 9);
  ASSERT_TRUE(ProcessRamp(row, 30, 90));
  EXPECT_EQ(row.GetRow(0)[3], 30);
}

TEST(DepthRedBlue, AddsRedMinusBlueSaturated) {
  Image frame = MakeRGB(2, 1, 200, 0, 50);
  SetPixel(frame, 1, 0, 10, 0, 250);
  Image out = Grey(2, 1, 190);
  out.GetWritableRow(0)[1] = 64;
  ASSERT_TRUE(ProcessRedBlue(frame, out));
  EXPECT_EQ(out.GetRow(0)[0], 255);
  EXPECT_EQ(out.GetRow(0)[1], 0);
  // Not RGB: false, and the values stay.
  Image yuv(2, 1, PixelFormat_YUV);
  Image kept = Grey(2, 1, 77);
  EXPECT_FALSE(ProcessRedBlue(yuv, kept));
  EXPECT_EQ(kept.GetRow(0)[1], 77);
}

TEST(DepthEdgeMap, StrengthsAndBorders) {
  // Column 1 differs from column 0 by (10, 20, 300 capped): strength min(255, 10 + 20 + 40) = 70.
  Image frame = MakeRGB(3, 3, 100, 100, 100);
  for (int y = 0; y < 3; ++y) SetPixel(frame, 1, y, 110, 120, 140);
  // Row 2 of column 0 is 300 away from the row above in sum, capped to 255.
  SetPixel(frame, 0, 2, 0, 0, 255);
  Image edges;
  ASSERT_TRUE(CreateEdgeMap(frame, edges, 7));
  ASSERT_EQ(edges.GetWidth(), 4u);
  ASSERT_EQ(edges.GetHeight(), 4u);
  ASSERT_EQ(edges.GetFormat(), PixelFormat_GreyAlpah8);
  auto at = [&](int x, int y, int b) { return int(edges.GetRow(y)[2 * x + b]); };
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(at(0, i, 0), 7) << i;
    EXPECT_EQ(at(3, i, 0), 7) << i;
    EXPECT_EQ(at(1, i, 0), i == 2 || i == 3 ? 255 : 70) << i;
    EXPECT_EQ(at(2, i, 0), 70) << i;
  }
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(at(j, 0, 1), 7);
    EXPECT_EQ(at(j, 3, 1), 7);
    EXPECT_EQ(at(j, 1, 1), 0);
  }
  // Column 0's vertical boundary is measured from the frame like the others.
  EXPECT_EQ(at(0, 2, 1), 255);
  EXPECT_EQ(at(1, 2, 1), 0);

  Image notRGB = Grey(3, 3, 0);
  Image allocated;
  EXPECT_FALSE(CreateEdgeMap(notRGB, allocated, 0));
  EXPECT_EQ(allocated.GetWidth(), 4u);
}

TEST(DepthRefine, OnePassPairsRowsThenColumns) {
  Image work = Work(2, 2, {0, 100, 200, 300});
  ASSERT_TRUE(RefineDepth(FlatEdges(2, 2, 0), work, 1));
  EXPECT_EQ(WorkAt(work, 0, 0), 125);
  EXPECT_EQ(WorkAt(work, 1, 0), 175);
  EXPECT_EQ(WorkAt(work, 0, 1), 150);
  EXPECT_EQ(WorkAt(work, 1, 1), 150);
}

TEST(DepthRefine, EdgeOf17StopsAveragingAnd16LetsItThrough) {
  for (const auto& [strength, blocked] : {std::pair{uint8_t(16), false}, {uint8_t(17), true}}) {
    Image work = Work(2, 2, {0, 1000, 0, 1000});
    ASSERT_TRUE(RefineDepth(FlatEdges(2, 2, strength), work, 4));
    EXPECT_EQ(WorkAt(work, 0, 0), blocked ? 0 : 500) << int(strength);
    EXPECT_EQ(WorkAt(work, 1, 1), blocked ? 1000 : 500) << int(strength);
  }
}

TEST(DepthRefine, OddPassesPairTheOtherColumnsAndRows) {
  // Three columns: pass 0 pairs (0, 1), pass 1 pairs (1, 2).
  Image work = Work(3, 1, {0, 100, 1000});
  ASSERT_TRUE(RefineDepth(FlatEdges(3, 1, 0), work, 2));
  // Pass 0: 50, 50, 1000. Pass 1: 50, 525, 525.
  EXPECT_EQ(WorkAt(work, 0, 0), 50);
  EXPECT_EQ(WorkAt(work, 1, 0), 525);
  EXPECT_EQ(WorkAt(work, 2, 0), 525);
}

TEST(DepthRefine, WritesItsDebugLinesAndRefusesWrongImages) {
  vek::testing::ScopedDebugOutputFile output;
  Image work = Work(2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefineDepth(FlatEdges(2, 2, 0), work, 3));
  EXPECT_NE(output.Read().find("RefineDepth at 2x2 res for 3 passes"), std::string::npos);
  const Image before = Work(2, 2, {1, 2, 3, 4});
  struct Case {
    Image edges;
    int passes;
  } cases[] = {{FlatEdges(2, 2, 0), 0}, {FlatEdges(3, 2, 0), 1}, {Grey(3, 3, 0), 1}};
  for (Case& c : cases) {
    Image refused = before;
    EXPECT_FALSE(RefineDepth(c.edges, refused, c.passes));
    EXPECT_EQ(WorkAt(refused, 1, 1), 4);
  }
  Image grey = Grey(2, 2, 0);
  EXPECT_FALSE(RefineDepth(FlatEdges(2, 2, 0), grey, 1));
  const std::string text = output.Read();
  EXPECT_NE(text.find("RefineDepth param check failed"), std::string::npos);
  // Refused calls do not announce a run.
  EXPECT_EQ(text.find("RefineDepth at"), text.rfind("RefineDepth at"));
}

TEST(DepthUltraSmooth, RefusesMismatchedImagesAndKeepsOneRowRamps) {
  Image frame = MakeRGB(4, 3, 9, 9, 9);
  Image depth = Grey(4, 2, 50);
  EXPECT_FALSE(ProcessUltraSmoothHQ(frame, depth, false, 1));
  EXPECT_EQ(depth.GetRow(1)[3], 50);
  Image grey = Grey(4, 3, 0);
  Image depth3 = Grey(4, 3, 50);
  EXPECT_FALSE(ProcessUltraSmoothHQ(grey, depth3, false, 1));
  // A one-row ramp is all 0 and smoothing keeps it.
  Image row = MakeRGB(5, 1, 1, 2, 3);
  Image rowDepth = Grey(5, 1, 99);
  ASSERT_TRUE(ProcessUltraSmoothHQ(row, rowDepth, true, 2));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(rowDepth.GetRow(0)[x], 0);
  // Without ramp a flat depth stays flat.
  Image flat = Grey(5, 1, 99);
  ASSERT_TRUE(ProcessUltraSmoothHQ(row, flat, false, 8));
  EXPECT_EQ(flat.GetRow(0)[4], 99);
}

// A step in depth across the astronaut photo. Eight passes carry a value at most eight columns
// along a row, so where the photo's boundary between the step's rows is strong for nine columns
// either side the step stays exactly as it was; where that boundary is weak the two rows are
// averaged within the first two passes, and the upper side, only ever averaged with values of 40
// or more, never returns to 40.
TEST(DepthUltraSmooth, StepKeepsThePhotosEdgesAndBlendsElsewhere) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut, 320, 180);
  ASSERT_TRUE(photo.IsValid());
  const int w = 320, h = 180;
  auto strengths = [&](int inRow) {
    std::vector<int> strength(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = photo.GetRow(inRow - 1) + 3 * x;
      const uint8_t* b = photo.GetRow(inRow) + 3 * x;
      strength[size_t(x)] = std::min(255, std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
    }
    return strength;
  };
  auto fenced = [&](const std::vector<int>& inStrength, int inX) {
    for (int dx = -9; dx <= 9; ++dx)
      if (inStrength[size_t(std::clamp(inX + dx, 0, w - 1))] <= 16) return false;
    return true;
  };
  // The step goes where the photo has the longest fenced stretches.
  int step = 0, mostFenced = -1;
  for (int y = 20; y < h - 20; ++y) {
    const std::vector<int> strength = strengths(y);
    int count = 0;
    for (int x = 0; x < w; ++x) count += fenced(strength, x);
    if (count > mostFenced) {
      mostFenced = count;
      step = y;
    }
  }
  Image depth = Grey(w, h, 40);
  for (int y = step; y < h; ++y)
    for (int x = 0; x < w; ++x) depth.GetWritableRow(y)[x] = 200;
  ASSERT_TRUE(ProcessUltraSmoothHQ(photo, depth, false, 8));

  const std::vector<int> strength = strengths(step);
  int sharp = 0, weak = 0;
  for (int x = 0; x < w; ++x) {
    const int above = depth.GetRow(step - 1)[x], below = depth.GetRow(step)[x];
    if (fenced(strength, x)) {
      ++sharp;
      EXPECT_EQ(above, 40) << x;
      EXPECT_EQ(below, 200) << x;
    }
    if (strength[size_t(x)] <= 16) {
      ++weak;
      EXPECT_GT(above, 40) << x;
    }
  }
  EXPECT_GE(sharp, 10) << "step row " << step;
  EXPECT_GE(weak, 3) << "step row " << step;
}

}  // namespace
}  // namespace vek::gfx
