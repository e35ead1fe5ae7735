// The back/foreground probability: the margin rule, the 5 x 5 difference, the measures of hand-set
// gradients, the mapping to probabilities, and whole frames: identical, flat, and a photo with a
// moved patch, on the pool and on the calling thread.
#include "unit_webcam_service/playtime/motion/cues/CalcBackForegroundProb.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::FloatAt;
using vek::testing::kUnderThreadSanitizer;
using vek::testing::MakeImage;
using vek::testing::OnCallingThreadOnly;

class BackForegroundProbTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  return MakeImage(inWidth, inHeight, PixelFormat_UInt8, [=](int, int, int) { return inValue; });
}

void SetFloats(Image& ioImage, int inX, int inY, float inA, float inB, float inC) {
  float* p = reinterpret_cast<float*>(ioImage.GetWritableRow(inY)) + 3 * inX;
  p[0] = inA;
  p[1] = inB;
  p[2] = inC;
}

Image ZeroFloats(int inWidth, int inHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB32f);
  image.Clear();
  return image;
}

TEST(BackForegroundProb, MarginFallsToThreeForSmallFramesAndStaysThere) {
  CalcBackForegroundProb prob;
  EXPECT_FALSE(prob.IsReady());
  EXPECT_EQ(prob.GetMargin(), 10);
  EXPECT_TRUE(prob.SetSize(30, 30));  // (30 - 20)^2 = 100 is not below 100
  EXPECT_EQ(prob.GetMargin(), 10);
  EXPECT_TRUE(prob.IsReady());
  EXPECT_TRUE(prob.SetSize(20, 20));
  EXPECT_EQ(prob.GetMargin(), 3);
  EXPECT_TRUE(prob.SetSize(640, 480));
  EXPECT_EQ(prob.GetMargin(), 3);
  EXPECT_EQ(prob.GetWidth(), 640);
  EXPECT_EQ(prob.GetHeight(), 480);
}

TEST_F(BackForegroundProbTest, DifferenceIsTheWindowMeanAndZeroInTheMargin) {
  // One pixel of B 25 above A: every written pixel within 2 of it has mean 1, the rest 0.
  const int width = 40, height = 36, px = 20, py = 17;
  const Image a = Grey(width, height, 50);
  Image b = vek::testing::Copy(a);
  b.GetWritableRow(py)[px] = 75;
  CalcBackForegroundProb prob;
  prob.SetSize(width, height);
  Image difference;
  ASSERT_TRUE(prob.CalcFrameDifference(a, b, difference));
  ASSERT_TRUE(difference.GetDescriptor().Matches(width, height, PixelFormat_RGB32f));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float expect = std::abs(x - px) <= 2 && std::abs(y - py) <= 2 ? 1.0f : 0.0f;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(FloatAt(difference, x, y, c), expect) << x << "," << y;
    }
  // RGB keeps the channels apart, signs included; the margin (10 here) stays 0.
  const Image rgbA = MakeImage(width, height, PixelFormat_RGB, [](int, int, int c) { return uint8_t(100 + c); });
  const Image rgbB = MakeImage(width, height, PixelFormat_RGB, [](int, int, int c) { return uint8_t(c == 1 ? 99 : 102 + c); });
  Image rgbDifference;
  ASSERT_TRUE(prob.CalcFrameDifference(rgbA, rgbB, rgbDifference));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= 10 && x < width - 10 && y >= 10 && y < height - 10;
      EXPECT_EQ(FloatAt(rgbDifference, x, y, 0), inside ? 2.0f : 0.0f);
      EXPECT_EQ(FloatAt(rgbDifference, x, y, 1), inside ? -2.0f : 0.0f);
      EXPECT_EQ(FloatAt(rgbDifference, x, y, 2), inside ? 2.0f : 0.0f);
    }
  EXPECT_FALSE(prob.CalcFrameDifference(a, rgbB, rgbDifference));
  EXPECT_FALSE(prob.CalcFrameDifference(a, Grey(width, height + 1, 0), rgbDifference));
}

TEST_F(BackForegroundProbTest, MeasuresFollowTheStructureTensor) {
  // Gradients at single pixels, difference 2 everywhere. Width 300 sums 3 x 3 windows, 301 5 x 5.
  for (int width : {300, 301}) {
    const int height = 20, r = width <= 300 ? 1 : 2, n = (2 * r + 1) * (2 * r + 1);
    Image gradient = ZeroFloats(width, height), difference = ZeroFloats(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetFloats(difference, x, y, 0.0f, -2.0f, 0.0f);
    // One pixel with (3, -4): a = 3, b = 4, magnitude 5.
    SetFloats(gradient, 100, 10, 3.0f, -4.0f, 0.0f);
    // Two pixels, (1, 0) and (0, 1), far from it.
    SetFloats(gradient, 200, 10, 1.0f, 0.0f, 0.0f);
    SetFloats(gradient, 201, 10, 0.0f, -1.0f, 0.0f);
    CalcBackForegroundProb prob;
    Image measures;
    ASSERT_TRUE(prob.CalcMeasures(gradient, difference, measures));
    const float floor = float(100 * n);
    // Sxx 9, Syy 16, Sxy 12: eigenvalues 25 and 0, ratio 0: (2 x 5 / N, 0, 1).
    for (int dx = -2; dx <= 2; ++dx) {
      const bool seen = std::abs(dx) <= r;
      EXPECT_FLOAT_EQ(FloatAt(measures, 100 + dx, 10, 0), seen ? 10.0f / floor : 0.0f) << width << " " << dx;
      EXPECT_EQ(FloatAt(measures, 100 + dx, 10, 1), 0.0f);
      EXPECT_EQ(FloatAt(measures, 100 + dx, 10, 2), seen ? 1.0f : 0.0f);
    }
    // Between the pair: Sxx 1, Syy 1, Sxy 0, eigenvalues 1 and 1, ratio 0.5: lower bound
    // sqrt(0.25) x E / N = 0.5 x 2 / N, upper bound 0.5; S = 2 x (1 + 1) / N.
    EXPECT_FLOAT_EQ(FloatAt(measures, 200, 10, 0), 4.0f / floor);
    EXPECT_FLOAT_EQ(FloatAt(measures, 200, 10, 1), 1.0f / floor);
    EXPECT_FLOAT_EQ(FloatAt(measures, 200, 10, 2), 0.5f);
    // A corner pixel's clipped window counts only the pixels inside.
    EXPECT_EQ(FloatAt(measures, 0, 0, 0), 0.0f);
    // A difference image that does not fit is refused.
    EXPECT_FALSE(prob.CalcMeasures(gradient, ZeroFloats(width - 1, height), measures));
  }
}

TEST(BackForegroundProb, ProbabilityMapsBetweenTheBounds) {
  struct Case {
    float v, lo, hi;
    uint8_t byte;
    float value;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.2f, 0.1f, 0.9f, 32, 0.125f},   // (0.2 - 0.1) / 0.8
      {0.15f, 0.1f, 0.9f, 0, 0.0f},     // 0.0625 is below 0.1
      {0.1f, 0.1f, 0.9f, 0, 0.0f},      // at the lower bound
      {0.9f, 0.1f, 0.9f, 255, 1.0f},    // at the upper bound
      {0.5f, 0.4f, 0.4f, 0, 0.0f},      // equal bounds
      {0.58f, 0.1f, 0.9f, 153, 0.6f},   // 0.6 x 255 + 0.5 = 153.5
      {nan, 0.1f, 0.9f, 0, 0.0f},       // not a number counts as no foreground
      {0.5f, nan, 0.9f, 0, 0.0f},
  };
  const int count = int(std::size(cases));
  Image measures = ZeroFloats(count, 1);
  for (int i = 0; i < count; ++i) SetFloats(measures, i, 0, cases[i].v, cases[i].lo, cases[i].hi);
  CalcBackForegroundProb prob;
  Image bytes(uint32_t(count), 1, PixelFormat_UInt8), floats(uint32_t(count), 1, PixelFormat_Float32);
  ASSERT_TRUE(prob.CalcProbability(measures, bytes));
  ASSERT_TRUE(prob.CalcProbability(measures, floats));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(bytes.GetRow(0)[i], cases[i].byte) << i;
    EXPECT_NEAR(reinterpret_cast<const float*>(floats.GetRow(0))[i], cases[i].value, 1e-6) << i;
  }
  // Another output type is left as it is.
  Image rgb = MakeImage(count, 1, PixelFormat_RGB, [](int, int, int) { return uint8_t(9); });
  EXPECT_TRUE(prob.CalcProbability(measures, rgb));
  EXPECT_EQ(rgb.GetRow(0)[0], 9);
}

TEST_F(BackForegroundProbTest, IdenticalAndFlatFramesGiveNoForeground) {
  const Image photo = vek::testing::LoadPhoto(vek::testing::data::kCoffee, PixelFormat_RGB);
  if (!photo.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCoffee);
  CalcBackForegroundProb prob;
  Image out(photo.GetWidth(), photo.GetHeight(), PixelFormat_UInt8);
  ASSERT_TRUE(prob.Analyse(photo, vek::testing::Copy(photo), Image(), out));
  for (uint32_t y = 0; y < photo.GetHeight(); ++y)
    for (uint32_t x = 0; x < photo.GetWidth(); ++x) ASSERT_EQ(out.GetRow(int(y))[x], 0) << x << "," << y;
  // Flat frames of different grey: every derivative 0, so no foreground whatever the difference.
  Image flatOut;
  ASSERT_TRUE(prob.Analyse(Grey(64, 48, 100), Grey(64, 48, 200), Image(), flatOut));
  ASSERT_EQ(flatOut.GetFormat(), PixelFormat_Float32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(FloatAt(flatOut, x, y, 0, 1), 0.0f);
}

// The pool's bands against the calling thread alone, on 1, 2 and 8 workers, for colour and grey
// frames.
class BackForegroundProbWorkers : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(BackForegroundProbWorkers, FindsAMovedPatchTheSameOnAnyNumberOfBands) {
  for (const int32_t frameFormat : {PixelFormat_RGB, PixelFormat_UInt8}) {
    SCOPED_TRACE(frameFormat);
    const Image full = vek::testing::LoadPhoto(vek::testing::data::kAstronaut, frameFormat);
    if (!full.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut);
    // Under ThreadSanitizer the frames are the photo's 256 x 192 round the patch: still above the
    // pool's size for both passes, at a fifth of the pixels.
    const int x0 = kUnderThreadSanitizer ? 200 : 0, y0 = kUnderThreadSanitizer ? 240 : 0;
    const Image photo = kUnderThreadSanitizer ? Image(full, Rect{x0, y0, x0 + 256, y0 + 192}, true) : full;
    // Frame A has a 48 x 48 patch of the photo's face pasted at (300, 320); in frame B the patch
    // has moved 12 pixels right.
    const int px = 300 - x0, py = 320 - y0, size = 48, shift = 12;
    const size_t bytes = size_t(photo.GetBytesPerPixel());
    auto paste = [&](int inX) {
      Image frame = vek::testing::Copy(photo);
      for (int y = 0; y < size; ++y)
        std::memcpy(frame.GetWritableRow(py + y) + bytes * size_t(inX), full.GetRow(100 + y) + bytes * 200,
                    size_t(size) * bytes);
      return frame;
    };
    const Image a = paste(px), b = paste(px + shift);
    ImageGradient1D gradient;
    Image aGradient;
    ASSERT_TRUE(gradient.Compute(a, aGradient, 0));

    for (const int32_t format : {PixelFormat_UInt8, PixelFormat_Float32}) {
      CalcBackForegroundProb pooledProb, singleProb;
      Image pooled(a.GetWidth(), a.GetHeight(), format), single(a.GetWidth(), a.GetHeight(), format);
      ASSERT_TRUE(pooledProb.Analyse(a, b, aGradient, pooled));
      OnCallingThreadOnly([&] { ASSERT_TRUE(singleProb.Analyse(a, b, aGradient, single)); });
      const size_t rowBytes = size_t(a.GetWidth()) * size_t(pooled.GetBytesPerPixel());
      for (uint32_t y = 0; y < a.GetHeight(); ++y)
        ASSERT_EQ(std::memcmp(pooled.GetRow(int(y)), single.GetRow(int(y)), rowBytes), 0) << y;

      // Foreground near the patch's old and new places, none farther than the windows reach.
      int inside = 0, outside = 0;
      for (int y = 0; y < int(a.GetHeight()); ++y)
        for (int x = 0; x < int(a.GetWidth()); ++x) {
          const bool positive =
              format == PixelFormat_UInt8 ? pooled.GetRow(y)[x] > 0 : FloatAt(pooled, x, y, 0, 1) > 0.0f;
          const bool near = x >= px - 5 && x < px + shift + size + 5 && y >= py - 5 && y < py + size + 5;
          (near ? inside : outside) += positive;
        }
      EXPECT_GT(inside, size * size / 4);
      EXPECT_EQ(outside, 0);
    }
  }
}

// Frames of noise with a moved block: 211 x 163 takes the pool for both passes, 61 x 47 is left to
// the calling thread (the astronaut above takes the wider window); the bytes are the same either way.
TEST_P(BackForegroundProbWorkers, PooledAndCallingThreadAgreeAboveAndBelowThePoolsSize) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{211, 163}, {61, 47}}) {
    for (const int32_t frameFormat : {PixelFormat_RGB, PixelFormat_UInt8}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " format " << frameFormat);
      Image a(width, height, frameFormat), b(width, height, frameFormat);
      const int bytes = a.GetBytesPerPixel();
      uint32_t state = 5;
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = a.GetWritableRow(int(y));  // once a row: it takes the image's lock
        for (uint32_t i = 0; i < width * uint32_t(bytes); ++i) {
          state = state * 1664525u + 1013904223u;
          row[i] = uint8_t(state >> 24);
        }
      }
      for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(b.GetWritableRow(int(y)), a.GetRow(int(y)), size_t(width) * size_t(bytes));
        // A block a third of the frame moves three pixels right.
        if (y >= height / 3 && y < 2 * height / 3)
          std::memcpy(b.GetWritableRow(int(y)) + bytes * int(width / 3 + 3), a.GetRow(int(y)) + bytes * int(width / 3),
                      size_t(width / 3) * size_t(bytes));
      }
      ImageGradient1D gradient;
      Image aGradient;
      ASSERT_TRUE(gradient.Compute(a, aGradient, 0));
      CalcBackForegroundProb pooledProb, singleProb;
      Image pooled(width, height, PixelFormat_Float32), single(width, height, PixelFormat_Float32);
      ASSERT_TRUE(pooledProb.Analyse(a, b, aGradient, pooled));
      OnCallingThreadOnly([&] { ASSERT_TRUE(singleProb.Analyse(a, b, aGradient, single)); });
      for (uint32_t y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(pooled.GetRow(int(y)), single.GetRow(int(y)), size_t(width) * 4), 0) << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, BackForegroundProbWorkers, ::testing::Values(1, 2, 8));

TEST_F(BackForegroundProbTest, AnalyseReplacesWhatDoesNotFitAndRefusesBadFrames) {
  const Image a = MakeImage(64, 48, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t((x * 9) ^ (y * 5)); });
  const Image b = MakeImage(64, 48, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t((x * 7) ^ (y * 5)); });
  CalcBackForegroundProb prob;
  // The reference: the gradient computed here, into a Float32 output.
  Image reference;
  ASSERT_TRUE(prob.Analyse(a, b, Image(), reference));
  ASSERT_TRUE(reference.GetDescriptor().Matches(64, 48, PixelFormat_Float32));
  // An RGB output becomes Float32; a gradient of the wrong size or type is not used.
  for (const Image& wrongGradient : {ZeroFloats(63, 48), Grey(64, 48, 1)}) {
    Image out = MakeImage(64, 48, PixelFormat_RGB, [](int, int, int) { return uint8_t(1); });
    ASSERT_TRUE(prob.Analyse(a, b, wrongGradient, out));
    ASSERT_TRUE(out.GetDescriptor().Matches(64, 48, PixelFormat_Float32));
    EXPECT_EQ(std::memcmp(out.GetPixels(), reference.GetPixels(), 64 * 48 * 4), 0);
  }
  // Frames of other types or sizes: false, the output untouched.
  Image untouched(64, 48, PixelFormat_UInt8);
  untouched.Clear();
  untouched.GetWritableRow(0)[0] = 7;
  const Image rgb = MakeImage(64, 48, PixelFormat_RGB, [](int, int, int) { return uint8_t(1); });
  const Image rgba = MakeImage(64, 48, PixelFormat_RGBA, [](int, int, int) { return uint8_t(1); });
  EXPECT_FALSE(prob.Analyse(a, rgb, Image(), untouched));
  EXPECT_FALSE(prob.Analyse(rgba, rgba, Image(), untouched));
  EXPECT_FALSE(prob.Analyse(a, Grey(64, 47, 0), Image(), untouched));
  EXPECT_FALSE(prob.Analyse(Image(), b, Image(), untouched));
  EXPECT_EQ(untouched.GetRow(0)[0], 7);
  EXPECT_EQ(untouched.GetFormat(), PixelFormat_UInt8);
}

}  // namespace
}  // namespace vek::gfx
