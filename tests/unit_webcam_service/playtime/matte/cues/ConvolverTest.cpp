#include "unit_webcam_service/playtime/matte/cues/Convolver.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace vek::gfx {
namespace {

Image FloatImage(int inWidth, int inHeight, const std::function<float(int, int)>& inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_Float32);
  for (int y = 0; y < inHeight; ++y) {
    float* row = reinterpret_cast<float*>(image.GetWritableRow(y));
    for (int x = 0; x < inWidth; ++x) row[x] = inValue(x, y);
  }
  return image;
}

float At(const Image& inImage, int inX, int inY) { return reinterpret_cast<const float*>(inImage.GetRow(inY))[inX]; }

// The kernel from its definition: taps d exp(-d^2 / (2 s^2)), mirrored with the sign flipped,
// times 1 / (sum of the absolute values); element j + h is K[j].
std::vector<double> Kernel(double inSigma) {
  const int n = int(std::ceil(2.5 * inSigma));
  std::vector<double> taps(static_cast<size_t>(n));
  for (int d = 0; d < n; ++d) taps[size_t(d)] = d * std::exp(-double(d) * d / (2 * inSigma * inSigma));
  double total = std::fabs(taps[0]);
  for (int d = 1; d < n; ++d) total += 2 * std::fabs(taps[size_t(d)]);
  std::vector<double> kernel(size_t(2 * n - 1));
  kernel[size_t(n - 1)] = taps[0];
  for (int d = 1; d < n; ++d) {
    kernel[size_t(n - 1 + d)] = taps[size_t(d)];
    kernel[size_t(n - 1 - d)] = -taps[size_t(d)];
  }
  for (double& k : kernel) k *= 1.0 / total;
  return kernel;
}

// out(x) = sum over j = -h..h of in(x + j) K[j] in double: the centre product, then the pairs of
// mirrored products j and -j for j = 1..h; 0 within h of the ends.
Image Reference(const Image& inSource, double inSigma, bool inHorizontal) {
  const std::vector<double> kernel = Kernel(inSigma);
  const int h = int(kernel.size() / 2);
  const int width = int(inSource.GetWidth()), height = int(inSource.GetHeight());
  return FloatImage(width, height, [&](int x, int y) {
    const int position = inHorizontal ? x : y, size = inHorizontal ? width : height;
    if (position < h || position >= size - h) return 0.0f;
    auto in = [&](int j) { return double(inHorizontal ? At(inSource, x + j, y) : At(inSource, x, y + j)); };
    double sum = in(0) * kernel[size_t(h)];
    for (int j = 1; j <= h; ++j) sum += in(j) * kernel[size_t(h + j)] + in(-j) * kernel[size_t(h - j)];
    return float(sum);
  });
}

TEST(Convolver, KernelsOfTheTwoSigmas) {
  const struct {
    double mSigma;
    std::vector<double> mKernel;
  } cases[] = {
      {0.5, {-0.5, 0, 0.5}},
      {1.5, {-0.100052, -0.202621, -0.197326, 0, 0.197326, 0.202621, 0.100052}},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(c.mSigma);
    ASSERT_TRUE(convolver);
    const int h = int(c.mKernel.size() / 2);
    EXPECT_EQ(convolver->GetHalfWidth(), h);
    // An impulse at x0 gives out(x0 - j) = K[j]: the kernel read backwards.
    const Image impulse = FloatImage(21, 1, [](int x, int) { return x == 10 ? 1.0f : 0.0f; });
    Image out;
    convolver->Apply(out, impulse, true);
    for (int j = -h; j <= h; ++j) EXPECT_NEAR(At(out, 10 - j, 0), c.mKernel[size_t(j + h)], 5e-7) << c.mSigma << " " << j;
  }
}

TEST(Convolver, RampsConstantsAndBorders) {
  const std::unique_ptr<Convolver> central = CreateGaussianDerivativeConvolver(0.5);
  // A ramp rising by 1 a pixel: the central difference 1 inside, 0 on the border.
  for (bool horizontal : {true, false}) {
    const Image ramp = FloatImage(9, 7, [&](int x, int y) { return float(horizontal ? x : y); });
    Image out;
    central->Apply(out, ramp, horizontal);
    ASSERT_EQ(out.GetFormat(), PixelFormat_Float32);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        const int position = horizontal ? x : y, size = horizontal ? 9 : 7;
        EXPECT_EQ(At(out, x, y), position == 0 || position == size - 1 ? 0.0f : 1.0f) << x << "," << y;
      }
    }
  }
  // A ramp across the direction and a constant give 0 everywhere.
  const std::unique_ptr<Convolver> wide = CreateGaussianDerivativeConvolver(1.5);
  for (const Image& source : {FloatImage(12, 10, [](int, int y) { return float(y * y); }),
                              FloatImage(12, 10, [](int, int) { return 37.5f; })}) {
    Image out;
    wide->Apply(out, source, true);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) EXPECT_EQ(At(out, x, y), 0.0f) << x << "," << y;
    }
  }
}

TEST(Convolver, ImagesNarrowerThanTheKernelGiveZeros) {
  const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(1.5);
  const Image narrow = FloatImage(6, 6, [](int x, int y) { return float(x * 3 + y * 5); });
  for (bool horizontal : {true, false}) {
    Image out;
    convolver->Apply(out, narrow, horizontal);
    ASSERT_TRUE(out.IsValid());
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) EXPECT_EQ(At(out, x, y), 0.0f);
    }
  }
  Image out;
  convolver->Apply(out, FloatImage(1, 1, [](int, int) { return 4.0f; }), false);
  EXPECT_EQ(At(out, 0, 0), 0.0f);
}

TEST(Convolver, OtherFormatsLeaveTheOutputEmpty) {
  const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(0.5);
  for (int32_t format : {int32_t(PixelFormat_UInt8), int32_t(PixelFormat_UInt16), int32_t(PixelFormat_RGB)}) {
    Image out = FloatImage(4, 4, [](int, int) { return 1.0f; });
    EXPECT_EQ(&convolver->Apply(out, Image(8, 8, format), true), &out);
    EXPECT_FALSE(out.IsValid()) << format;
  }
  Image out = FloatImage(4, 4, [](int, int) { return 1.0f; });
  convolver->Apply(out, Image(), true);
  EXPECT_FALSE(out.IsValid());
}

TEST(Convolver, TheOutputMayBeTheSource) {
  const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(1.5);
  const Image source = FloatImage(30, 20, [](int x, int y) { return float((x * 7 + y * 13) % 17); });
  Image image = mattetest::Copy(source);
  convolver->Apply(image, image, false);
  EXPECT_TRUE(mattetest::SameBytes(image, Reference(source, 1.5, false)));
}

TEST(Convolver, SigmasWithoutTaps) {
  for (double sigma : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(CreateGaussianDerivativeConvolver(sigma)) << sigma;
  }
  // One tap, and that one 0: a kernel of zeros, not of NaN.
  const std::unique_ptr<Convolver> single = CreateGaussianDerivativeConvolver(0.3);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->GetHalfWidth(), 0);
  Image out;
  single->Apply(out, FloatImage(5, 3, [](int x, int) { return float(x); }), true);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(At(out, x, 1), 0.0f);
}

// A run of inner outputs on its own, started anywhere inside and of any length (odd ones leave a
// remainder beyond the vector loop), gives the bytes of the definition in both directions.
TEST(Convolver, RunsInsideTheImageMatchTheDefinition) {
  constexpr int kWidth = 61, kHeight = 37;
  mattetest::Lcg random(5);
  const Image source =
      FloatImage(kWidth, kHeight, [&](int, int) { return float(random.Below(100000)) / 517.0f - 90.0f; });
  const int64_t step = source.GetStride() / int64_t(sizeof(float));
  struct Run {
    int x, y, count;
  };
  for (double sigma : {0.5, 1.5, 4.0}) {
    const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(sigma);
    const int h = convolver->GetHalfWidth();
    for (bool horizontal : {true, false}) {
      const Image reference = Reference(source, sigma, horizontal);
      // The first inner output alone, a whole inner row, an odd run ending at the last inner one.
      const std::vector<Run> runs = horizontal
          ? std::vector<Run>{{h, 0, 1}, {h, 17, kWidth - 2 * h}, {kWidth - h - 13, kHeight - 1, 13}}
          : std::vector<Run>{{0, h, 1}, {0, 17, kWidth}, {5, kHeight - 1 - h, 13}};
      for (const Run& run : runs) {
        std::vector<float> out(size_t(run.count), -1.0f);
        const float* centre = reinterpret_cast<const float*>(source.GetRow(run.y)) + run.x;
        ASSERT_TRUE(convolver->ApplyToRun(centre, horizontal ? 1 : step, run.count, out.data()));
        for (int i = 0; i < run.count; ++i)
          ASSERT_EQ(out[size_t(i)], At(reference, run.x + i, run.y)) << sigma << " " << horizontal << " " << run.x + i;
      }
    }
  }
}

using ConvolverWorkers = vek::testing::WorkerCountTest;

// Every worker count gives the bytes of the definition: rows claimed a few at a time, the last
// claim shorter, on an image large enough for the pool and a thin one that is not.
TEST_P(ConvolverWorkers, SameBytesForAnyWorkerCount) {
  mattetest::Lcg random(3);
  const Image source = FloatImage(331, 213, [&](int, int) { return float(random.Below(100000)) / 391.0f - 100.0f; });
  for (double sigma : {0.5, 1.5, 4.0}) {
    const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(sigma);
    for (bool horizontal : {true, false}) {
      Image out;
      convolver->Apply(out, source, horizontal);
      EXPECT_TRUE(mattetest::SameBytes(out, Reference(source, sigma, horizontal))) << sigma << " " << horizontal;
    }
  }
  // Fewer rows or columns than workers.
  const Image thin = FloatImage(40, 3, [](int x, int y) { return float(x * x - y); });
  const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(0.5);
  for (bool horizontal : {true, false}) {
    Image out;
    convolver->Apply(out, thin, horizontal);
    EXPECT_TRUE(mattetest::SameBytes(out, Reference(thin, 0.5, horizontal))) << horizontal;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, ConvolverWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
