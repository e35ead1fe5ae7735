#include "unit_webcam_service/playtime/depth/cleanup/DynamicDepthCutoff.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vek::gfx {
namespace {

constexpr int kWidth = 64, kHeight = 48;
// 16x16 = 256 face pixels; the rest of the 3072 pixels are background.
const Rect kFace{24, 8, 40, 24};
const Rect kNoFace{0, 0, 0, 0};

Image Fill(uint8_t inValue) {
  Image image(kWidth, kHeight, PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y) std::fill_n(image.GetWritableRow(y), kWidth, inValue);
  return image;
}

// Face pixels alternate 200 and 201: a mean of 200.5 puts the background's edge at 168 whatever
// rounding the blended mean sees.
void PaintFace(Image& ioImage) {
  for (int y = kFace.y0; y < kFace.y1; ++y)
    for (int x = kFace.x0; x < kFace.x1; ++x) ioImage.GetWritableRow(y)[x] = uint8_t(200 + ((x + y) & 1));
}

// The first inCount pixels of the image, row by row, skipping the face, set to inValue.
void PaintBackground(Image& ioImage, int inCount, uint8_t inValue) {
  for (int y = 0; y < kHeight && inCount > 0; ++y)
    for (int x = 0; x < kWidth && inCount > 0; ++x)
      if (!(x >= kFace.x0 && x < kFace.x1 && y >= kFace.y0 && y < kFace.y1)) {
        ioImage.GetWritableRow(y)[x] = inValue;
        --inCount;
      }
}

Image Scene(uint8_t inBackground) {
  Image image = Fill(inBackground);
  PaintFace(image);
  return image;
}

int Cutoff(DynamicDepthCutoff& ioModel, const Rect& inFace, const Image& inDepth) {
  Image chart;
  uint8_t cutoff = 0;
  EXPECT_TRUE(ioModel.Update(inFace, inDepth, false, chart, cutoff));
  EXPECT_FALSE(chart.IsValid());
  return cutoff;
}

struct Pixel {
  uint8_t r, g, b;
  bool operator==(const Pixel&) const = default;
};

Pixel ChartAt(const Image& inChart, int inX, int inY) {
  const uint8_t* p = inChart.GetRow(inY) + 3 * inX;
  return {p[0], p[1], p[2]};
}

// Rows of column inX drawn as a bar (dark red), all others black.
int BarHeight(const Image& inChart, int inX) {
  int height = 0;
  for (int y = 0; y < 100; ++y) {
    const Pixel p = ChartAt(inChart, inX, y);
    if (p == Pixel{128, 0, 0}) {
      ++height;
    } else {
      EXPECT_EQ(p, (Pixel{0, 0, 0})) << "column " << inX << " row " << y;
      EXPECT_EQ(height, 0) << "column " << inX << ": bars rise from the bottom";
    }
  }
  return height;
}

// First calls: the face mean is taken when at least a quarter of the face has depth, the histogram
// of what lies more than 32 levels behind it is copied, and the cut-off is 4 in front of the
// nearest depth where more than 100 background pixels have gathered (4 when none has).
TEST(DynamicDepthCutoff, StartsFromTheFirstFrame) {
  struct Case {
    const char* what;
    Image depth;
    int expected;
  };
  auto facePixels = [](int inCount) {
    Image image = Fill(100);
    for (int y = kFace.y0; y < kFace.y1; ++y) std::fill_n(image.GetWritableRow(y) + kFace.x0, kFace.Width(), 0);
    for (int i = 0; i < inCount; ++i) image.GetWritableRow(kFace.y0 + i / 16)[kFace.x0 + i % 16] = 200;
    return image;
  };
  auto sparse = [](int inCount, uint8_t inValue) {
    Image image = Fill(0);
    PaintFace(image);
    PaintBackground(image, inCount, inValue);
    return image;
  };
  Image split = Scene(60);
  PaintBackground(split, 150, 120);
  Image nearBehind = Scene(100);
  PaintBackground(nearBehind, 500, 168);  // at the edge, not behind it
  const Case cases[] = {
      {"whole face at 200.5, background at 100", Scene(100), 104},
      {"a quarter of the face has depth", facePixels(64), 104},
      // The mean stays at 32: nothing lies below index 0.
      {"less than a quarter of the face has depth", facePixels(63), 4},
      {"100 background pixels are not enough", sparse(100, 50), 4},
      {"101 background pixels are", sparse(101, 50), 54},
      {"the nearest populated depth wins", split, 124},
      {"depth at the edge is not background", nearBehind, 104},
  };
  for (const Case& c : cases) {
    auto model = CreateDynamicDepthCutoff();
    ASSERT_TRUE(model);
    EXPECT_EQ(Cutoff(*model, kFace, c.depth), c.expected) << c.what;
  }
}

// Frames without a face only advance the counters and report the last cut-off: 140 at creation.
// The face rectangle is clipped to the image.
TEST(DynamicDepthCutoff, EmptyOrOutsideFacesKeepTheCutoff) {
  auto model = CreateDynamicDepthCutoff();
  ASSERT_TRUE(model);
  EXPECT_EQ(Cutoff(*model, kNoFace, Scene(100)), 140);
  EXPECT_EQ(Cutoff(*model, Rect{30, 20, 10, 40}, Scene(100)), 140);
  EXPECT_EQ(Cutoff(*model, Rect{kWidth, 0, kWidth + 20, 20}, Scene(100)), 140);
  EXPECT_EQ(Cutoff(*model, kFace, Image()), 140);
  // The part of this rectangle inside the image is the face, fully covered.
  Image corner = Fill(90);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) corner.GetWritableRow(y)[x] = uint8_t(200 + ((x + y) & 1));
  EXPECT_EQ(Cutoff(*model, Rect{-50, -50, 16, 16}, corner), 94);
}

// A bin at the edge with 10 or more pixels freezes the histogram and cut-off for 300 frames; the
// next frame makes one update (5 % of the new histogram below the edge, 95 % of the old) and the
// freeze begins again.
TEST(DynamicDepthCutoff, FreezesWhileThePersonStandsAtTheEdge) {
  auto model = CreateDynamicDepthCutoff();
  ASSERT_TRUE(model);
  ASSERT_EQ(Cutoff(*model, kFace, Scene(100)), 104);  // 2816 pixels at 100
  Image moved = Scene(150);
  PaintBackground(moved, 10, 168);  // 2806 at 150, 10 at the edge
  for (int frame = 2; frame <= 301; ++frame) ASSERT_EQ(Cutoff(*model, kFace, moved), 104) << "frame " << frame;
  // 0.05 x 2806 = 140.3 pixels at 150.
  EXPECT_EQ(Cutoff(*model, kFace, moved), 154);
  // Nine pixels at the edge do not freeze it: each frame decays bin 150 by 5 %, to 103.1 after six
  // frames and 97.98 after seven, when the depth of 100 (0.95 to the 8 x 2816) leads again.
  Image nine = Scene(60);
  PaintBackground(nine, 9, 168);
  for (int frame = 1; frame <= 6; ++frame) ASSERT_EQ(Cutoff(*model, kFace, nine), 154) << "frame " << frame;
  EXPECT_EQ(Cutoff(*model, kFace, nine), 104);
}

// The chart after two blended updates: bin 100 = 0.95 x 2816 = 2675.2 is the peak, bin 150 =
// 0.05 x 2816 = 140.8 then 0.95 x 140.8 + 0.05 x 2816 = 274.56; bars are 100 - b x 100 / peak high.
TEST(DynamicDepthCutoff, BlendsTheHistogramAndChartsIt) {
  auto model = CreateDynamicDepthCutoff();
  ASSERT_TRUE(model);
  Image chart;
  uint8_t cutoff = 0;
  // Before any face: no bars, the mean of 32 in green and the cut-off of 140 in red.
  ASSERT_TRUE(model->Update(kNoFace, Scene(100), true, chart, cutoff));
  ASSERT_TRUE(chart.IsValid());
  ASSERT_EQ(chart.GetWidth(), 256u);
  ASSERT_EQ(chart.GetHeight(), 100u);
  ASSERT_EQ(chart.GetFormat(), PixelFormat_RGB);
  for (int y = 0; y < 100; ++y) {
    EXPECT_EQ(ChartAt(chart, 32, y), (Pixel{0, 255, 0}));
    EXPECT_EQ(ChartAt(chart, 140, y), (Pixel{255, 0, 0}));
  }
  EXPECT_EQ(BarHeight(chart, 100), 0);

  ASSERT_EQ(Cutoff(*model, kFace, Scene(100)), 104);
  Image half = Scene(100);
  PaintBackground(half, 2816 / 2, 150);
  // 0.95 x 2816 + 0.05 x 1408 = 2745.6 at 100, 70.4 at 150.
  ASSERT_EQ(Cutoff(*model, kFace, half), 104);
  ASSERT_TRUE(model->Update(kFace, Scene(150), true, chart, cutoff));
  // 100: 0.95 x 2745.6 = 2608.32 (peak); 150: 0.95 x 70.4 + 0.05 x 2816 = 207.68.
  EXPECT_EQ(cutoff, 154);
  EXPECT_EQ(BarHeight(chart, 100), 100);
  EXPECT_EQ(BarHeight(chart, 150), 7);  // rows 93..99: 100 - 7.96 = 92.04
  EXPECT_EQ(BarHeight(chart, 60), 0);
  for (int y = 0; y < 100; ++y) {
    EXPECT_EQ(ChartAt(chart, 200, y), (Pixel{0, 255, 0}));
    EXPECT_EQ(ChartAt(chart, 154, y), (Pixel{255, 0, 0}));
  }
}

// The face mean blends 10 % of the new mean per frame; a gap of n frames weighs the old mean by
// 0.9 to the n. Reset takes the next mean and histogram afresh; a mean below 32 leaves no
// background at all.
TEST(DynamicDepthCutoff, BlendsTheFaceMeanAndResets) {
  auto mean = [](DynamicDepthCutoff& ioModel, const Rect& inFace, const Image& inDepth) {
    Image chart;
    uint8_t cutoff = 0;
    EXPECT_TRUE(ioModel.Update(inFace, inDepth, true, chart, cutoff));
    for (int x = 0; x < 256; ++x)
      if (ChartAt(chart, x, 0) == Pixel{0, 255, 0}) return x;
    return -1;
  };
  auto face = [](uint8_t inLow) {
    Image image = Fill(20);
    for (int y = kFace.y0; y < kFace.y1; ++y)
      for (int x = kFace.x0; x < kFace.x1; ++x) image.GetWritableRow(y)[x] = uint8_t(inLow + ((x + y) & 1));
    return image;
  };
  auto model = CreateDynamicDepthCutoff();
  ASSERT_TRUE(model);
  EXPECT_EQ(mean(*model, kFace, face(200)), 200);
  // 0.1 x 100.5 + 0.9 x 200.5 = 190.5
  EXPECT_EQ(mean(*model, kFace, face(100)), 190);
  // Two frames without a face, then 0.271 x 100.5 + 0.729 x 190.5 = 166.11
  EXPECT_EQ(mean(*model, kNoFace, face(100)), 190);
  EXPECT_EQ(mean(*model, kNoFace, face(100)), 190);
  EXPECT_EQ(mean(*model, kFace, face(100)), 166);

  EXPECT_TRUE(model->Reset());
  EXPECT_EQ(mean(*model, kNoFace, face(100)), 166);
  EXPECT_EQ(mean(*model, kFace, face(100)), 100);
  // A fresh face mean of 10.5: the edge lies below bin 0, so the update takes an empty histogram.
  EXPECT_TRUE(model->Reset());
  EXPECT_EQ(mean(*model, kFace, face(10)), 10);
  Image chart;
  uint8_t cutoff = 0;
  model->Update(kNoFace, face(10), false, chart, cutoff);
  EXPECT_EQ(cutoff, 4);
}

}  // namespace
}  // namespace vek::gfx
