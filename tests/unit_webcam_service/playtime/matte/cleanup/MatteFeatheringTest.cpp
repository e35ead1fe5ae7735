#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"

#include "tests/support/Sanitizers.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAAAlpha.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::BlobMatte;
using mattetest::Copy;
using mattetest::Filled;
using mattetest::Row;
using mattetest::SameBytes;
using mattetest::VerticalStep;

using Curve = std::array<uint8_t, 256>;

Curve Threshold() {
  Curve curve;
  for (int v = 0; v < 256; ++v) curve[size_t(v)] = v >= 128 ? 255 : 0;
  return curve;
}

Curve Identity() {
  Curve curve;
  for (int v = 0; v < 256; ++v) curve[size_t(v)] = uint8_t(v);
  return curve;
}

Curve HardEdge() {
  Curve curve;
  for (int v = 0; v < 256; ++v) curve[size_t(v)] = uint8_t(std::clamp(10 * v - 1152, 0, 255));
  return curve;
}

uint8_t Pixel(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

// The ramp from its definition: with d the signed ring distance from the boundary pixels (outward
// through pixels of 0 for a - e rings, inward through pixels of 255 for e - 1 rings), a reached
// pixel is 255 - clamp(e + d, 0, a + 1) x 255 / (a + 1); the rest keeps its thresholded value.
// Rings are found by sweeping the whole image once per ring.
Image RampReference(const Image& inMatte, int inA, int inB) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  const int e = std::min(inA, inB);
  Image out = Copy(inMatte);
  // Rows looked up once: an accessor call a pixel (the writable one under a lock) cost more under
  // ThreadSanitizer than the filters under test.
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = out.GetWritableRow(y);
  auto px = [&](int x, int y) -> uint8_t& { return rows[size_t(y)][x]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px(x, y) = px(x, y) >= 128 ? 255 : 0;
  }
  std::vector<int> ring(size_t(w) * h, INT_MIN);
  auto at = [&](int x, int y) -> int& { return ring[size_t(y) * w + x]; };
  auto nextTo = [&](int x, int y, int inRing) {
    return (x > 0 && at(x - 1, y) == inRing) || (x + 1 < w && at(x + 1, y) == inRing) ||
           (y > 0 && at(x, y - 1) == inRing) || (y + 1 < h && at(x, y + 1) == inRing);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (px(x, y) != 255) continue;
      const bool edge = (x > 0 && px(x - 1, y) == 0) || (x + 1 < w && px(x + 1, y) == 0) ||
                        (y > 0 && px(x, y - 1) == 0) || (y + 1 < h && px(x, y + 1) == 0);
      if (edge) at(x, y) = 0;
    }
  }
  for (int k = 1; k <= inA - e; ++k) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (px(x, y) == 0 && at(x, y) == INT_MIN && nextTo(x, y, k - 1)) at(x, y) = k;
      }
    }
  }
  for (int j = 1; j <= e - 1; ++j) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (px(x, y) == 255 && at(x, y) == INT_MIN && nextTo(x, y, -(j - 1))) at(x, y) = -j;
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (at(x, y) == INT_MIN) continue;
      px(x, y) = uint8_t(255 - (std::clamp(e + at(x, y), 0, inA + 1) * 255) / (inA + 1));
    }
  }
  return out;
}

// The anti-aliased binarisation from its definition, with the image's edge repeated outside it.
Image AntiAliasReference(const Image& inMatte) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  // Rows looked up once, as in the ramp.
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = inMatte.GetRow(y);
  auto value = [&](int x, int y) { return int(rows[size_t(std::clamp(y, 0, h - 1))][std::clamp(x, 0, w - 1)]); };
  auto cls = [](int v) { return v >= 128 ? 255 : 0; };
  Image out = Copy(inMatte);
  for (int y = 0; y < h; ++y) {
    uint8_t* outRow = out.GetWritableRow(y);
    for (int x = 0; x < w; ++x) {
      const int v = value(x, y);
      const bool change = cls(value(x - 1, y)) != cls(v) || cls(value(x + 1, y)) != cls(v) ||
                          cls(value(x, y - 1)) != cls(v) || cls(value(x, y + 1)) != cls(v);
      int count = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) count += v + value(x + dx, y + dy) >= 256;
      }
      outRow[x] = uint8_t(change ? count * 255 / 9 : cls(v));
    }
  }
  return out;
}

// The expected result of a mode, composed from its definition with the radius of the table.
Image FeatherReference(const Image& inMatte, int inMode, int inRadius) {
  Image out = Copy(inMatte);
  switch (inMode) {
    case 1:
    case 2:
    case 3:
      EXPECT_TRUE(BlockTagBoxBlur(out, inRadius, HardEdge().data(), out));
      return out;
    case 4: {
      const Curve threshold = Threshold();
      for (int y = 0; y < int(out.GetHeight()); ++y) {
        uint8_t* row = out.GetWritableRow(y);
        for (int x = 0; x < int(out.GetWidth()); ++x) row[x] = threshold[row[x]];
      }
      AddEdge(out, 255, 0, 255, inRadius / 2);
      EXPECT_TRUE(BlockTagBoxBlur(out, inRadius, Identity().data(), out));
      return out;
    }
    case 5:
    case 6:
      return RampReference(inMatte, inRadius, inRadius / 2);
    case 7:
    case 8:
      return RampReference(inMatte, inRadius, 0);
    default:
      return AntiAliasReference(inMatte);
  }
}

TEST(MatteFeathering, RadiiScaleWithTheWidth) {
  const struct {
    uint32_t mWidth;
    std::array<int, 9> mRadii;  // modes 1 to 9
  } cases[] = {
      {1280, {2, 4, 8, 8, 8, 16, 8, 16, 0}},
      {640, {1, 2, 4, 4, 4, 8, 4, 8, 0}},
      {1000, {2, 3, 6, 6, 6, 12, 6, 12, 0}},
      {300, {1, 2, 2, 2, 2, 3, 2, 3, 0}},
      {1, {1, 2, 2, 2, 2, 2, 2, 2, 0}},
      {1920, {3, 6, 12, 12, 12, 24, 12, 24, 0}},
  };
  for (const auto& c : cases) {
    for (int mode = 1; mode <= 9; ++mode) EXPECT_EQ(FeatherRadius(mode, c.mWidth), c.mRadii[size_t(mode - 1)]) << c.mWidth << " mode " << mode;
  }
  EXPECT_EQ(FeatherRadius(0, 1280), 0);
  EXPECT_EQ(FeatherRadius(10, 1280), 0);
}

TEST(MatteFeathering, RampsAcrossAStraightEdge) {
  const struct {
    int mMode;
    std::vector<uint8_t> mExpected;  // columns 595 to 608 of a step at 600
  } cases[] = {
      {5, {255, 227, 199, 170, 142, 114, 85, 57, 29, 0, 0, 0, 0, 0}},
      {7, {255, 255, 255, 255, 255, 227, 199, 170, 142, 114, 85, 57, 29, 0}},
  };
  for (const auto& c : cases) {
    Image matte = VerticalStep(1280, 6, 600);
    ASSERT_TRUE(FeatherAlpha(matte, c.mMode));
    for (int y = 0; y < 6; ++y) EXPECT_EQ(Row(matte, y, 595, 14), c.mExpected) << "mode " << c.mMode << " row " << y;
    EXPECT_EQ(Pixel(matte, 0, 0), 255);
    EXPECT_EQ(Pixel(matte, 1279, 5), 0);
  }
  // Mode 6 at 1280: a = 16, e = 8; the boundary is 255 - 8 x 255 / 17.
  Image matte = VerticalStep(1280, 3, 600);
  ASSERT_TRUE(FeatherAlpha(matte, 6));
  EXPECT_EQ(Pixel(matte, 599, 1), 135);
  EXPECT_EQ(Pixel(matte, 592, 1), 255 - 255 / 17);
  EXPECT_EQ(Pixel(matte, 591, 1), 255);
  EXPECT_EQ(Pixel(matte, 607, 1), 255 - 16 * 255 / 17);
  EXPECT_EQ(Pixel(matte, 608, 1), 0);
}

TEST(MatteFeathering, BlursAcrossAStraightEdge) {
  // Mode 1 at 1280: the hard-edge curve, then the mean of a 5 x 5 window.
  Image matte = VerticalStep(1280, 40, 600);
  ASSERT_TRUE(FeatherAlpha(matte, 1));
  const std::vector<uint8_t> mode1 = {255, 204, 153, 102, 51, 0};  // columns 597 to 602
  for (int y : {0, 19, 39}) EXPECT_EQ(Row(matte, y, 597, 6), mode1) << y;
  // Mode 4 at 1280: thresholded, grown by 4 and averaged over 17 x 17: column x holds
  // 255 x (person columns of x - 8 .. x + 8) / 17 with the person now up to column 603.
  matte = VerticalStep(1280, 40, 600);
  for (int y = 0; y < 40; ++y) matte.GetWritableRow(y)[599] = 128;  // thresholded up
  for (int y = 0; y < 40; ++y) matte.GetWritableRow(y)[600] = 127;  // and down
  ASSERT_TRUE(FeatherAlpha(matte, 4));
  for (int x = 590; x < 616; ++x) {
    const int person = std::clamp(603 - (x - 8) + 1, 0, 17);
    EXPECT_EQ(Pixel(matte, x, 20), 255 * person / 17) << x;
  }
}

TEST(MatteFeathering, UniformMattes) {
  const struct {
    uint8_t mValue;
    std::array<int, 9> mExpected;  // modes 1 to 9
  } cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {255, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
      // The hard-edge curve maps 130 to 148; the threshold to 255, with no boundary to ramp.
      {130, {148, 148, 148, 255, 255, 255, 255, 255, 255}},
      {100, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {200, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    for (int mode = 1; mode <= 9; ++mode) {
      Image matte = Filled(50, 37, c.mValue);
      ASSERT_TRUE(FeatherAlpha(matte, mode));
      EXPECT_TRUE(SameBytes(matte, Filled(50, 37, uint8_t(c.mExpected[size_t(mode - 1)])))) << int(c.mValue) << " mode " << mode;
    }
  }
}

TEST(MatteFeathering, AntiAliasedBinarisation) {
  // A single person pixel counts only itself; its neighbours count nothing.
  Image dot = Filled(7, 7, 0);
  dot.GetWritableRow(3)[3] = 255;
  ASSERT_TRUE(FeatherAlpha(dot, 9));
  Image expected = Filled(7, 7, 0);
  expected.GetWritableRow(3)[3] = 28;
  EXPECT_TRUE(SameBytes(dot, expected));
  // A step: the person pixel at it counts six person pixels.
  Image step = VerticalStep(8, 5, 4);
  ASSERT_TRUE(FeatherAlpha(step, 9));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(Row(step, y, 2, 4), (std::vector<uint8_t>{255, 170, 0, 0})) << y;
  // Mid values count by their sum: 100 next to 200 at the class change.
  Image mixed = Filled(3, 1, 100);
  mixed.GetWritableRow(0)[2] = 200;
  ASSERT_TRUE(FeatherAlpha(mixed, 9));
  // Pixel 1 (100): only the 200 neighbours (x = 2 in each of the three repeated rows) reach 256.
  // Pixel 2 (200): itself three times (and its repeated right column) and the 100s (300 >= 256).
  EXPECT_EQ(Row(mixed, 0, 0, 3), (std::vector<uint8_t>{0, 3 * 255 / 9, 255}));
}

// The feathering keeps its scratch pictures from matte to matte on a thread: mattes that shrink,
// grow and come back, in the blurring and the anti-aliasing modes, each give what a thread of their
// own gives.
TEST(MatteFeathering, MattesOfChangingSizesShareNothing) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int mMode;
  };
  const Frame frames[] = {{160, 90, 9}, {160, 90, 9}, {64, 48, 9}, {160, 90, 9}, {200, 120, 3},
                          {160, 90, 3}, {160, 90, 4}, {64, 48, 3}, {160, 90, 9}};
  uint32_t seed = 40;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.mWidth << "x" << f.mHeight << " mode " << f.mMode);
    const Image matte = BlobMatte(f.mWidth, f.mHeight, ++seed);
    Image expected = Copy(matte);
    bool alone = false;
    std::thread([&] { alone = FeatherAlpha(expected, f.mMode); }).join();
    ASSERT_TRUE(alone);
    Image feathered = Copy(matte);
    ASSERT_TRUE(FeatherAlpha(feathered, f.mMode));
    EXPECT_TRUE(SameBytes(feathered, expected));
  }
}

TEST(MatteFeathering, OneColumnAndOneRowMattes) {
  // A column: the repeated edge makes the left and right neighbours the pixel itself.
  Image column = Filled(1, 10, 0);
  for (int y = 5; y < 10; ++y) column.GetWritableRow(y)[0] = 255;
  Image expected = Copy(column);
  expected.GetWritableRow(5)[0] = 170;
  ASSERT_TRUE(FeatherAlpha(column, 9));
  EXPECT_TRUE(SameBytes(column, expected));
  // Mode 5 on a width below 160: a = 2, e = 1: boundary 170, one ring out at 85.
  Image row = VerticalStep(20, 1, 10);
  ASSERT_TRUE(FeatherAlpha(row, 5));
  EXPECT_EQ(Row(row, 0, 7, 6), (std::vector<uint8_t>{255, 255, 170, 85, 0, 0}));
  column = Filled(1, 12, 255);
  for (int y = 6; y < 12; ++y) column.GetWritableRow(y)[0] = 0;
  ASSERT_TRUE(FeatherAlpha(column, 5));
  EXPECT_EQ(Pixel(column, 0, 5), 170);
  EXPECT_EQ(Pixel(column, 0, 6), 85);
  EXPECT_EQ(Pixel(column, 0, 7), 0);
  EXPECT_EQ(Pixel(column, 0, 4), 255);
  // Blurs of one-pixel mattes stay inside them.
  for (int mode = 1; mode <= 4; ++mode) {
    Image single = Filled(1, 1, 200);
    ASSERT_TRUE(FeatherAlpha(single, mode));
    EXPECT_EQ(Pixel(single, 0, 0), 255) << mode;
  }
}

TEST(MatteFeathering, WrongModesAndMattesAreRefused) {
  const Image original = BlobMatte(40, 30, 9);
  for (int mode : {0, 10, -1, INT_MIN}) {
    Image matte = Copy(original);
    EXPECT_FALSE(FeatherAlpha(matte, mode)) << mode;
    EXPECT_TRUE(SameBytes(matte, original)) << mode;
  }
  for (int32_t format : {int32_t(PixelFormat_UInt16), int32_t(PixelFormat_RGB), int32_t(PixelFormat_Alpha8)}) {
    Image other(40, 30, format);
    other.FillRect(0.8f, 0.8f, 0.8f, 0.8f);
    const Image before = Copy(other);
    for (int mode = 1; mode <= 9; ++mode) {
      EXPECT_FALSE(FeatherAlpha(other, mode)) << format << " mode " << mode;
      EXPECT_TRUE(SameBytes(other, before)) << format << " mode " << mode;
    }
    RampAlphaEdge(other, 4, 2);
    EXPECT_TRUE(SameBytes(other, before)) << format;
  }
  Image empty;
  EXPECT_FALSE(FeatherAlpha(empty, 1));
  RampAlphaEdge(empty, 4, 2);
  EXPECT_FALSE(empty.IsValid());
}

TEST(MatteFeathering, RampLimits) {
  // No boundary: only the threshold.
  Image low = Filled(30, 20, 90);
  RampAlphaEdge(low, 8, 4);
  EXPECT_TRUE(SameBytes(low, Filled(30, 20, 0)));
  Image high = Filled(30, 20, 140);
  RampAlphaEdge(high, 8, 4);
  EXPECT_TRUE(SameBytes(high, Filled(30, 20, 255)));
  // The outer radius is held to 1 .. 254 (so every ring value stays strictly inside 0 .. 255) and
  // the inner depth to 0 and above.
  const Image blobs = BlobMatte(700, 60, 4);
  const struct {
    int mA, mB, mAsA, mAsB;
  } cases[] = {{1000, 1000, 254, 1000}, {0, 3, 1, 3}, {-5, -5, 1, 0}, {6, -2, 6, 0}, {3, 9, 3, 9}};
  for (const auto& c : cases) {
    Image matte = Copy(blobs);
    RampAlphaEdge(matte, c.mA, c.mB);
    EXPECT_TRUE(SameBytes(matte, RampReference(blobs, c.mAsA, c.mAsB))) << c.mA << ", " << c.mB;
  }
}

TEST(MatteFeathering, RemapThroughACurve) {
  const Curve threshold = Threshold();
  Image matte = Filled(4, 2, 127);
  matte.GetWritableRow(0)[1] = 128;
  matte.GetWritableRow(1)[3] = 255;
  const Image shared = matte;  // another holder of the same pixels keeps them
  RemapAlpha(matte, threshold.data(), matte);
  EXPECT_EQ(Row(matte, 0, 0, 4), (std::vector<uint8_t>{0, 255, 0, 0}));
  EXPECT_EQ(Row(matte, 1, 0, 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Row(shared, 0, 0, 4), (std::vector<uint8_t>{127, 128, 127, 127}));
  // Into a larger destination: only the source's part is written.
  Curve reverse;
  for (int v = 0; v < 256; ++v) reverse[size_t(v)] = uint8_t(255 - v);
  Image big = Filled(6, 3, 9);
  RemapAlpha(shared, reverse.data(), big);
  EXPECT_EQ(Row(big, 0, 0, 6), (std::vector<uint8_t>{128, 127, 128, 128, 9, 9}));
  EXPECT_EQ(Row(big, 2, 0, 6), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9}));
}

TEST(MatteFeathering, RemapRefusesWhatItCannotWrite) {
  const Curve threshold = Threshold();
  const Image source = BlobMatte(20, 10, 2);
  for (const auto& [width, height] : {std::pair{19u, 10u}, std::pair{20u, 9u}}) {
    Image smaller = Filled(width, height, 7);
    RemapAlpha(source, threshold.data(), smaller);
    EXPECT_TRUE(SameBytes(smaller, Filled(width, height, 7))) << width << "x" << height;
  }
  for (int32_t format : {int32_t(PixelFormat_UInt16), int32_t(PixelFormat_RGB), int32_t(PixelFormat_Alpha8)}) {
    Image other(20, 10, format);
    other.FillRect(0.8f, 0.8f, 0.8f, 0.8f);
    const Image before = Copy(other);
    RemapAlpha(other, threshold.data(), other);
    EXPECT_TRUE(SameBytes(other, before)) << format;
    Image out = Filled(20, 10, 7);
    RemapAlpha(other, threshold.data(), out);
    EXPECT_TRUE(SameBytes(out, Filled(20, 10, 7))) << format;
    RemapAlpha(source, threshold.data(), other);
    EXPECT_TRUE(SameBytes(other, before)) << format;
  }
}

class MatteFeatheringWorkers : public ::testing::TestWithParam<unsigned> {};

// Every mode on a matte of blobs and specks, and the remap, give the bytes of their definitions
// whatever the number of workers. Under ThreadSanitizer one matte of blobs runs every mode on the
// pool; the second only varies the shapes.
TEST_P(MatteFeatheringWorkers, SameBytesForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, GetParam());
  ASSERT_EQ(WorkerPool::GetWorkerCount(), int(GetParam()));
  const std::array<int, 9> radii = {2, 3, 6, 6, 6, 12, 6, 12, 0};  // modes 1 to 9 at width 1000
  for (uint32_t seed : {1u, 2u}) {
    if (vek::testing::kUnderThreadSanitizer && seed > 1) break;
    const Image original = BlobMatte(1000, 131, seed);
    for (int mode = 1; mode <= 9; ++mode) {
      Image matte = Copy(original);
      ASSERT_TRUE(FeatherAlpha(matte, mode));
      EXPECT_TRUE(SameBytes(matte, FeatherReference(original, mode, radii[size_t(mode - 1)])))
          << "seed " << seed << " mode " << mode;
    }
    Curve curve;
    for (int v = 0; v < 256; ++v) curve[size_t(v)] = uint8_t((v * 37 + 11) % 256);
    Image out = Filled(1000, 131, 0);
    RemapAlpha(original, curve.data(), out);
    Image expected = Copy(original);
    for (int y = 0; y < 131; ++y) {
      for (int x = 0; x < 1000; ++x) expected.GetWritableRow(y)[x] = curve[Pixel(original, x, y)];
    }
    EXPECT_TRUE(SameBytes(out, expected)) << "remap, seed " << seed;
  }
  // The ramp's scans and the anti-aliasing are left to the calling thread on a small matte; the
  // anti-aliasing's rows only stream memory and take the pool above some two million pixels.
  struct Case {
    uint32_t mWidth, mHeight;
    int mMode, mRadius;
  };
  for (const Case& c : {Case{97, 61, 5, 2}, Case{97, 61, 9, 0}, Case{2049, 1031, 9, 0}}) {
    const Image original = BlobMatte(c.mWidth, c.mHeight, 3);
    Image matte = Copy(original);
    ASSERT_EQ(FeatherRadius(c.mMode, c.mWidth), c.mRadius);
    ASSERT_TRUE(FeatherAlpha(matte, c.mMode));
    EXPECT_TRUE(SameBytes(matte, FeatherReference(original, c.mMode, c.mRadius)))
        << c.mWidth << "x" << c.mHeight << " mode " << c.mMode;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, MatteFeatheringWorkers, ::testing::Values(1u, 2u, 8u));

// The anti-aliasing row's AVX2 twin, with the plain row after it, against the plain row alone on
// odd widths: values near the class threshold and the ends, so every count from 0 to 9 occurs.
TEST(AntiAliasRowKernels, TheAVX2TwinGivesThePlainBytes) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(5);
  const uint8_t values[] = {0, 1, 100, 127, 128, 129, 156, 200, 254, 255};
  for (int32_t width : {1, 31, 32, 33, 95, 1001}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> rows[3];
      for (auto& row : rows) {
        row.resize(size_t(width) + 2);
        for (uint8_t& value : row) value = round % 2 ? values[random() % 10] : uint8_t(random());
      }
      std::vector<uint8_t> plain(size_t(width), 7), wide(size_t(width), 7);
      AntiAliasRow(rows[0].data(), rows[1].data(), rows[2].data(), 0, width, plain.data());
      const int32_t done = AntiAliasRowAVX2(rows[0].data(), rows[1].data(), rows[2].data(), width, wide.data());
      EXPECT_EQ(done, width / 32 * 32);
      AntiAliasRow(rows[0].data(), rows[1].data(), rows[2].data(), done, width, wide.data());
      ASSERT_EQ(plain, wide) << "width " << width << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vek::gfx
