// The separable gradient: its kernels, the border rule, the step edge, the grey rendering of colour
// sources, the reuse of the destination and the magnitude's per-band scaling.
#include "unit_webcam_service/playtime/motion/cues/GradientKernels.h"
#include "unit_webcam_service/playtime/motion/cues/GradientRowKernels.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::FloatAt;
using vek::testing::MakeImage;
using vek::testing::OnCallingThreadOnly;
using vek::testing::SmoothTexture;

class ImageGradientTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

// The AVX2 twins and the plain row functions give the same floats on rows of every width up to 300,
// and neither writes past the row.
TEST(GradientRowKernels, VectorTwinsMatchThePlainRows) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  const float kernel[] = {-0.25f, 0.0625f, 0.5f, -0.125f, 0.3f};
  const float derivative[] = {-0.5f, 0.0f, 0.5f, 0.0f, -0.0f}, zeros[] = {0.0f, -0.0f, 0.0f, 0.0f, 0.0f};
  const float kGuard = -7.25f;
  for (int width = 1; width <= 300; ++width) {
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    for (uint8_t& g : grey) g = uint8_t(random());
    // Kernels with and without taps of 0, which the twins leave out.
    for (const float* taps : {kernel, derivative, zeros}) {
      for (int radius : {1, 2}) {
        std::vector<float> plain(static_cast<size_t>(width) + 1, kGuard), twin = plain;
        vek::gfx::FilterRowPlain(grey.data(), width, taps, radius, plain.data());
        vek::gfx::FilterRowAVX2(grey.data(), width, taps, radius, twin.data());
        EXPECT_EQ(twin, plain) << width << " radius " << radius;
        EXPECT_EQ(twin.back(), kGuard) << width;
        for (size_t x = 0; x < plain.size(); ++x) ASSERT_FALSE(std::signbit(plain[x]) && plain[x] == 0.0f) << x;
      }
    }

    // Rings of 3 and 5 rows, each starting at another slot; channel sums of 3, 5 or no taps.
    std::vector<float> ring3(3 * static_cast<size_t>(width)), ring5(5 * static_cast<size_t>(width));
    for (float& v : ring3) v = value(random);
    for (float& v : ring5) v = value(random);
    const RingTaps three{ring3.data(), 3, width % 3, kernel}, five{ring5.data(), 5, (width + 2) % 5, kernel};
    const RingTaps threeDerivative{ring3.data(), 3, (width + 1) % 3, derivative},
        fiveZeros{ring5.data(), 5, width % 5, zeros};
    struct Case {
      RingTaps x, y;
      int from, to;
    };
    const Case cases[] = {{three, five, 1, width - 1},
                          {five, three, width / 3, width},
                          {three, RingTaps{}, 0, width},
                          {RingTaps{}, five, 2, std::max(2, width - 2)},
                          {three, three, width, width},  // no magnitude
                          {three, threeDerivative, 1, width - 1},
                          {fiveZeros, threeDerivative, 0, width}};
    for (const Case& c : cases) {
      std::vector<float> plain(3 * static_cast<size_t>(width) + 1, kGuard), twin = plain;
      float plainLargest = -3.4028235e38f, twinLargest = plainLargest;
      vek::gfx::GradientRowPlain(c.x, c.y, 0, width, c.from, c.to, plainLargest, plain.data());
      const int done = vek::gfx::GradientRowAVX2(c.x, c.y, width, c.from, c.to, twinLargest, twin.data());
      EXPECT_EQ(done, width / 8 * 8);
      vek::gfx::GradientRowPlain(c.x, c.y, done, width, c.from, c.to, twinLargest, twin.data());
      EXPECT_EQ(twin, plain) << width << " from " << c.from << " to " << c.to;
      EXPECT_EQ(twinLargest, plainLargest) << width;
      EXPECT_EQ(twin.back(), kGuard) << width;
    }

    // Three floats a pixel and one more past the row, which neither may touch.
    std::vector<float> pixels(3 * static_cast<size_t>(width) + 1);
    for (float& v : pixels) v = value(random);
    std::vector<float> plain = pixels, twin = pixels;
    vek::gfx::NormaliseThirdPlain(plain.data(), 0, width, -17.5f, 0.0031f);
    const int done = vek::gfx::NormaliseThirdAVX2(twin.data(), width, -17.5f, 0.0031f);
    EXPECT_EQ(done, width / 8 * 8);
    vek::gfx::NormaliseThirdPlain(twin.data(), done, width, -17.5f, 0.0031f);
    EXPECT_EQ(twin, plain) << width;
    for (size_t i = 0; i + 1 < pixels.size(); ++i)
      if (i % 3 != 2) {
        EXPECT_EQ(plain[i], pixels[i]) << width << " float " << i;
      }
    EXPECT_EQ(twin.back(), pixels.back());
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

// The fused row on hand-worked values: the column sums in tap order, the magnitude only inside
// its columns, the largest of those magnitudes.
TEST(GradientRowKernels, PlainRowSumsTheRingFromItsFirstSlot) {
  // Width 2; ring rows in slot order 0, 1, 2; the sum starts at slot 1, so it reads rows 1, 2, 0.
  const float ring[] = {1, 2, /**/ 3, 4, /**/ 5, 6};
  const float smoothing[] = {0.25f, 0.5f, 0.25f}, derivative[] = {-0.5f, 0.0f, 0.5f};
  const RingTaps x{ring, 3, 1, smoothing}, y{ring, 3, 1, derivative};
  float out[7];
  std::fill(out, out + 7, -1.0f);
  float largest = 0.5f;
  GradientRowPlain(x, y, 0, 2, 1, 2, largest, out);
  // Column 0: 3/4 + 5/2 + 1/4 = 3.5 and -3/2 + 1/2 = -1; column 1: 1 + 3 + 0.5 = 4.5, -2 + 1 = -1.
  const float magnitude = std::sqrt(4.5f * 4.5f + 1.0f);
  const float expected[] = {3.5f, -1.0f, 0.0f, 4.5f, -1.0f, magnitude, -1.0f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(largest, magnitude);
}

TEST(GradientKernels, FixedLengthsHaveTheTabledTaps) {
  struct Case {
    int length;
    std::vector<float> derivative, smoothing;
  };
  const Case cases[] = {
      {3, {-1 / 2.0f, 0, 1 / 2.0f}, {1 / 4.0f, 2 / 4.0f, 1 / 4.0f}},
      {5, {-1 / 6.0f, -2 / 6.0f, 0, 2 / 6.0f, 1 / 6.0f}, {1 / 10.0f, 2 / 10.0f, 4 / 10.0f, 2 / 10.0f, 1 / 10.0f}},
      {7,
       {-1 / 14.0f, -2 / 14.0f, -4 / 14.0f, 0, 4 / 14.0f, 2 / 14.0f, 1 / 14.0f},
       {1 / 22.0f, 2 / 22.0f, 4 / 22.0f, 8 / 22.0f, 4 / 22.0f, 2 / 22.0f, 1 / 22.0f}},
  };
  for (const Case& c : cases) {
    std::vector<float> derivative(size_t(c.length), 99.0f), smoothing(size_t(c.length), 99.0f);
    MakeDerivativeKernel(1.5f, 1.0f, -3.0f, 3.0f, c.length, derivative.data());
    MakeSmoothingKernel(1.5f, 1.0f, -3.0f, 3.0f, c.length, smoothing.data());
    EXPECT_EQ(derivative, c.derivative) << c.length;
    EXPECT_EQ(smoothing, c.smoothing) << c.length;
  }
}

TEST(GradientKernels, OtherLengthsSampleAZeroMeanGaussianDerivative) {
  // Length 9, sigma 1.5, b 1, from -3 to 3: x_i = -3 + 0.75 i, tap = -1000 x exp(-x^2 / 4.5) /
  // (6.2831852 x 5.0625) less the mean, which is 0 for an odd function sampled symmetrically.
  std::vector<float> derivative(9), smoothing(9);
  MakeDerivativeKernel(1.5f, 1.0f, -3.0f, 3.0f, 9, derivative.data());
  MakeSmoothingKernel(1.5f, 1.0f, -3.0f, 3.0f, 9, smoothing.data());
  EXPECT_EQ(derivative, smoothing);
  for (int i = 0; i < 9; ++i) {
    const double x = -3.0 + 0.75 * i;
    EXPECT_NEAR(derivative[size_t(i)], -1000.0 * x * std::exp(-x * x / 4.5) / (6.2831852 * 5.0625), 1e-3) << i;
  }
  EXPECT_GT(derivative[0], 0.0f);  // positive on the negative side
}

TEST_F(ImageGradientTest, FlatAndNarrowImagesGiveZeros) {
  struct Case {
    int width, height;
    uint8_t value;
  };
  const Case cases[] = {{20, 15, 100}, {2, 10, 7}, {10, 2, 7}, {1, 1, 200}, {3, 3, 0}};
  for (const Case& c : cases) {
    // The narrow ones hold a ramp, which a wider image would show.
    const bool narrow = c.width <= 2 || c.height <= 2;
    const Image source = MakeImage(c.width, c.height, PixelFormat_UInt8,
                                   [&](int x, int y, int) { return uint8_t(narrow ? c.value + 40 * x + 30 * y : c.value); });
    ImageGradient1D gradient;
    Image out;
    ASSERT_TRUE(gradient.Compute(source, out, 1));
    ASSERT_TRUE(out.GetDescriptor().Matches(uint32_t(c.width), uint32_t(c.height), PixelFormat_RGB32f));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(FloatAt(out, x, y, ch), 0.0f) << c.width << "x" << c.height;
  }
}

TEST_F(ImageGradientTest, StepEdgeGivesHalfTheStepInTheTwoColumnsBesideIt) {
  const int width = 16, height = 12, edge = 8;
  const Image source = MakeImage(width, height, PixelFormat_UInt8, [](int x, int, int) { return x >= edge ? 255 : 0; });
  for (bool pooled : {true, false}) {
    ImageGradient1D gradient;
    Image out;
    auto run = [&] { ASSERT_TRUE(gradient.Compute(source, out, 1)); };
    if (pooled) run(); else OnCallingThreadOnly(run);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool onEdge = (x == edge - 1 || x == edge) && y > 0 && y < height - 1;
        EXPECT_EQ(FloatAt(out, x, y, 0), onEdge ? 127.5f : 0.0f) << x << "," << y;
        EXPECT_EQ(FloatAt(out, x, y, 1), 0.0f) << x << "," << y;
        if (onEdge)
          EXPECT_NEAR(FloatAt(out, x, y, 2), 127.5 / (127.5 + 1e-8), 1e-6);
        else
          EXPECT_EQ(FloatAt(out, x, y, 2), 0.0f) << x << "," << y;
      }
  }
}

TEST_F(ImageGradientTest, ColourSourcesAreFilteredAsTheirGreyRendering) {
  const Image rgb = MakeImage(37, 29, PixelFormat_RGB, [](int x, int y, int c) {
    return uint8_t((x * 7 + y * 13 + c * 50 + (x * y) % 11) & 255);
  });
  const Image grey = RedrawImage(rgb, PixelFormat_UInt8, 0, 0, 0, 9);
  ASSERT_EQ(grey.GetFormat(), PixelFormat_UInt8);
  ImageGradient1D gradient;
  Image fromColour, fromGrey;
  ASSERT_TRUE(gradient.Compute(rgb, fromColour, 1));
  ASSERT_TRUE(gradient.Compute(grey, fromGrey, 1));
  EXPECT_EQ(std::memcmp(fromColour.GetPixels(), fromGrey.GetPixels(), size_t(37 * 29 * 12)), 0);
  // Channel 1 follows the formula of the 3-tap kernels with x and y exchanged.
  for (int y = 1; y < 28; ++y)
    for (int x = 1; x < 36; ++x) {
      auto g = [&](int gx, int gy) { return float(grey.GetRow(gy)[gx]); };
      const float dy = ((g(x - 1, y + 1) - g(x - 1, y - 1)) + 2 * (g(x, y + 1) - g(x, y - 1)) +
                        (g(x + 1, y + 1) - g(x + 1, y - 1))) / 8;
      EXPECT_EQ(FloatAt(fromGrey, x, y, 1), dy);
    }
}

TEST_F(ImageGradientTest, KeepsAFittingDestinationAndRefusesInvalidSources) {
  const Image source = MakeImage(24, 18, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x * y); });
  Image out(24, 18, PixelFormat_RGB32f);
  const uint8_t* before = out.GetPixels();
  ImageGradient1D gradient;
  ASSERT_TRUE(gradient.Compute(source, out, 0));
  EXPECT_EQ(out.GetPixels(), before);
  // Another size or format is replaced.
  Image wrong(24, 18, PixelFormat_Float32);
  ASSERT_TRUE(gradient.Compute(source, wrong, 0));
  EXPECT_EQ(wrong.GetFormat(), PixelFormat_RGB32f);
  // An invalid source leaves the destination as it was.
  Image untouched(5, 5, PixelFormat_UInt8);
  EXPECT_FALSE(gradient.Compute(Image(), untouched, 1));
  EXPECT_EQ(untouched.GetFormat(), PixelFormat_UInt8);
  // Lengths below 1 are refused; others replace the kernels.
  EXPECT_FALSE(gradient.SetKernelSizes(0, 3));
  EXPECT_EQ(gradient.GetDerivativeLength(), 3);
  EXPECT_TRUE(gradient.SetKernelSizes(5, 7));
  EXPECT_EQ(gradient.GetSmoothingLength(), 7);
}

TEST_F(ImageGradientTest, EvenKernelLengthsReadNoTapPastTheirEnd) {
  // Length 4 reads taps -2 .. +2: the fifth is 0, so a ramp's derivative is finite everywhere.
  const Image source = MakeImage(30, 20, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(5 * x); });
  ImageGradient1D gradient;
  ASSERT_TRUE(gradient.SetKernelSizes(4, 4));
  Image out;
  ASSERT_TRUE(gradient.Compute(source, out, 1));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_TRUE(std::isfinite(FloatAt(out, x, y, 0)));
}

TEST_F(ImageGradientTest, BandsScaleTheMagnitudeBySeparateMaxima) {
  if (GetProcessorCount() < 2) GTEST_SKIP() << "one processor: every pass runs as one band";
  // A step of 1 grey level near the top: its largest magnitude is below 1 and the lower bands see
  // none. One band scales by that largest magnitude; several by the 1 that an empty band reports.
  const int width = 20, height = 64;
  const Image source =
      MakeImage(width, height, PixelFormat_UInt8, [](int x, int y, int) { return y < 5 && x >= 10 ? 1 : 0; });
  ImageGradient1D gradient;
  Image pooled, single;
  ASSERT_TRUE(gradient.Compute(source, pooled, 1));
  OnCallingThreadOnly([&] { ASSERT_TRUE(gradient.Compute(source, single, 1)); });
  EXPECT_EQ(FloatAt(single, 10, 2, 0), 0.5f);
  float largest = 0.0f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      largest = std::max(largest, std::hypot(FloatAt(single, x, y, 0), FloatAt(single, x, y, 1)));
  ASSERT_GT(largest, 0.5f);
  ASSERT_LT(largest, 1.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 2; ++c) EXPECT_EQ(FloatAt(pooled, x, y, c), FloatAt(single, x, y, c));
      const float magnitude = std::hypot(FloatAt(single, x, y, 0), FloatAt(single, x, y, 1));
      EXPECT_NEAR(FloatAt(single, x, y, 2), magnitude / largest, 1e-6) << x << "," << y;
      EXPECT_NEAR(FloatAt(pooled, x, y, 2), magnitude, 1e-6) << x << "," << y;
    }
}

// The pool's bands give the bytes of the calling thread alone on 1, 2 and 8 workers, with and
// without the magnitude, on odd sizes of a textured picture (plain gradients of the pictures below
// the pooled size run on the calling thread; 331 x 241 is above it).
class GradientWorkers : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(GradientWorkers, PooledBandsMatchTheCallingThread) {
  for (const auto& size : {std::pair{301, 97}, std::pair{17, 33}, std::pair{640, 7}, std::pair{331, 241}}) {
    const Image source = SmoothTexture(size.first, size.second, PixelFormat_UInt8, 5);
    for (int32_t magnitude : {1, 0}) {
      ImageGradient1D gradient;
      Image pooled, single;
      ASSERT_TRUE(gradient.Compute(source, pooled, magnitude));
      OnCallingThreadOnly([&] { ASSERT_TRUE(gradient.Compute(source, single, magnitude)); });
      const size_t rowBytes = size_t(size.first) * 12;
      for (int y = 0; y < size.second; ++y)
        EXPECT_EQ(std::memcmp(pooled.GetRow(y), single.GetRow(y), rowBytes), 0)
            << size.first << "x" << size.second << " row " << y << " magnitude " << magnitude;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, GradientWorkers, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace vek::gfx
