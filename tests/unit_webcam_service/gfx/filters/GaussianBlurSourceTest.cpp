#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/filters/GaussianTapKernels.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/RotateImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

class GaussianBlurSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

Image FloatImage(int inWidth, int inHeight, int inFormat, const std::vector<float>& inValues) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const size_t perRow = inValues.size() / size_t(inHeight);
  for (int y = 0; y < inHeight; ++y)
    std::memcpy(image.GetWritableRow(y), inValues.data() + perRow * y, perRow * sizeof(float));
  return image;
}

void ExpectRowsEqual(const Image& inA, const Image& inB) {
  ASSERT_TRUE(inA.IsValid());
  ASSERT_EQ(inA.GetWidth(), inB.GetWidth());
  ASSERT_EQ(inA.GetHeight(), inB.GetHeight());
  ASSERT_EQ(inA.GetFormat(), inB.GetFormat());
  const size_t rowBytes = size_t(inA.GetWidth()) * inA.GetBytesPerPixel();
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes), 0) << "row " << y;
}

float At(const Image& inImage, int inX, int inY, int inC, int inChannels) {
  float v;
  std::memcpy(&v, inImage.GetRow(inY) + (size_t(inX) * inChannels + inC) * 4, 4);
  return v;
}

// One line blurred as the rules read: weights exp(-i^2 / (2 sigma^2)) up to 2.5 sigma (at most the
// line), normalised, and renormalised over the taps inside the line.
std::vector<double> BlurLine(const std::vector<double>& inLine, double inSigma) {
  const int n = int(inLine.size());
  const int d = std::min(int(inSigma * 2.5), n);
  std::vector<double> w{1.0};
  double sum = 1.0;
  for (int i = 1; i < d; ++i) {
    w.push_back(std::exp(-double(i * i) / (2.0 * inSigma * inSigma)));
    sum += 2.0 * w.back();
  }
  const int r = int(w.size()) - 1;
  std::vector<double> out(static_cast<size_t>(n));
  for (int x = 0; x < n; ++x) {
    double acc = 0, weight = 0;
    for (int j = std::max(0, x - r); j < std::min(n, x + r + 1); ++j) {
      acc += inLine[size_t(j)] * (w[size_t(std::abs(j - x))] / sum);
      weight += w[size_t(std::abs(j - x))] / sum;
    }
    out[size_t(x)] = acc / weight;
  }
  return out;
}

TEST_F(GaussianBlurSourceTest, KernelsAndEdgeFactors) {
  const Image row = FloatImage(40, 1, PixelFormat_Float32, std::vector<float>(40, 1.0f));
  struct Case {
    double sigma;
    int radius;
    std::vector<double> weights;
  };
  const Case cases[] = {{0.5, 0, {1.0}},
                        {0.79, 0, {1.0}},
                        {1.0, 1, {0.274069, 0.451863, 0.274069}},
                        {1.5, 2, {0.120078, 0.233881, 0.292082, 0.233881, 0.120078}},
                        {6.0, 14, {}}};
  for (const Case& c : cases) {
    GaussianBlurRowSource<1> blur(MakeImageSource(row), c.sigma);
    EXPECT_EQ(blur.GetRadius(), c.radius) << c.sigma;
    ASSERT_EQ(blur.GetKernel().size(), size_t(2 * c.radius + 1));
    for (size_t k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(blur.GetKernel()[k], c.weights[k], 5e-7) << c.sigma;
  }
  GaussianBlurRowSource<1> blur(MakeImageSource(row), 1.5);
  EXPECT_NEAR(blur.GetEdgeNorm()[0], 1.547890, 5e-7);
  EXPECT_NEAR(blur.GetEdgeNorm()[1], 1.136465, 5e-7);
  EXPECT_NEAR(blur.GetEdgeNorm()[39], 1.547890, 5e-7);
  EXPECT_NEAR(blur.GetEdgeNorm()[20], 1.0, 1e-12);
  // A row narrower than the kernel limits the reach; a huge sigma reaches the whole row.
  EXPECT_EQ(GaussianBlurRowSource<1>(MakeImageSource(FloatImage(5, 1, PixelFormat_Float32, std::vector<float>(5))), 6.0)
                .GetRadius(),
            4);
  EXPECT_EQ(GaussianBlurRowSource<1>(MakeImageSource(FloatImage(5, 1, PixelFormat_Float32, std::vector<float>(5))), 1e12)
                .GetRadius(),
            4);
}

TEST_F(GaussianBlurSourceTest, RowsEqualTheRules) {
  std::mt19937 random(7);
  for (int channels : {1, 2, 3, 4}) {
    const int formats[] = {0, PixelFormat_Float32, PixelFormat_2D32f, PixelFormat_RGB32f, PixelFormat_RGBA32f};
    for (double sigma : {0.5, 1.0, 1.5, 6.0}) {
      for (int width : {5, 31}) {
        std::vector<float> values(size_t(width) * channels * 3);
        for (float& v : values) v = std::uniform_real_distribution<float>(-50.0f, 300.0f)(random);
        const Image image = FloatImage(width, 3, formats[channels], values);
        const Image out = RenderToImage(MakeGaussianBlurRowSource(MakeImageSource(image), sigma), false);
        ASSERT_EQ(out.GetFormat(), formats[channels]);
        for (int y = 0; y < 3; ++y) {
          for (int c = 0; c < channels; ++c) {
            std::vector<double> line;
            for (int x = 0; x < width; ++x) line.push_back(At(image, x, y, c, channels));
            const std::vector<double> expected = BlurLine(line, sigma);
            for (int x = 0; x < width; ++x)
              ASSERT_NEAR(At(out, x, y, c, channels), expected[size_t(x)], 2e-4)
                  << "sigma " << sigma << " width " << width << " x " << x;
          }
        }
      }
    }
  }
  // A constant row stays constant, at the edges too.
  const Image flat = FloatImage(12, 1, PixelFormat_Float32, std::vector<float>(12, 0.3f));
  const Image blurred = RenderToImage(CreateGaussianBlurSource(MakeImageSource(flat), 1.5, 0.0), false);
  for (int x = 0; x < 12; ++x) EXPECT_NEAR(At(blurred, x, 0, 0, 1), 0.3f, 1e-7f);
}

TEST_F(GaussianBlurSourceTest, TwoDimensionsAndSkippedDirections) {
  // 8-bit RGB becomes RGB32f; sigma 0.5 both ways leaves the converted samples as they are.
  Image rgb(7, 4, PixelFormat_RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 21; ++x) rgb.GetWritableRow(y)[x] = uint8_t(x * 11 + y * 40);
  const Image converted = RenderToImage(MakeFormatSource(MakeImageSource(rgb), PixelFormat_RGB32f), false);
  const Image half = RenderToImage(CreateGaussianBlurSource(MakeImageSource(rgb), 0.5, 0.5), false);
  ASSERT_EQ(half.GetFormat(), PixelFormat_RGB32f);
  ASSERT_EQ(half.GetWidth(), 7u);
  ASSERT_EQ(half.GetHeight(), 4u);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(half.GetRow(y), converted.GetRow(y), 7 * 12), 0);

  // No direction at all: the source itself, in its own format.
  ImageSourcePtr plain = MakeImageSource(rgb);
  ImageSource* raw = plain.get();
  EXPECT_EQ(CreateGaussianBlurSource(std::move(plain), 0.0, std::nan("")).get(), raw);

  // Rows then columns, each with the rules' weights.
  std::mt19937 random(3);
  std::vector<float> values(9 * 13);
  for (float& v : values) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  const Image image = FloatImage(9, 13, PixelFormat_Float32, values);
  const Image both = RenderToImage(CreateGaussianBlurSource(MakeImageSource(image), 1.0, 1.5), false);
  ASSERT_EQ(both.GetWidth(), 9u);
  ASSERT_EQ(both.GetHeight(), 13u);
  std::vector<std::vector<double>> rows(13);
  for (int y = 0; y < 13; ++y) {
    std::vector<double> line;
    for (int x = 0; x < 9; ++x) line.push_back(At(image, x, y, 0, 1));
    rows[size_t(y)] = BlurLine(line, 1.0);
  }
  for (int x = 0; x < 9; ++x) {
    std::vector<double> column;
    for (int y = 0; y < 13; ++y) column.push_back(rows[size_t(y)][size_t(x)]);
    const std::vector<double> expected = BlurLine(column, 1.5);
    for (int y = 0; y < 13; ++y) ASSERT_NEAR(At(both, x, y, 0, 1), expected[size_t(y)], 1e-5) << x << "," << y;
  }

  // One row blurred both ways is its horizontal blur: the column has one pixel.
  const Image line = FloatImage(9, 1, PixelFormat_Float32, std::vector<float>(values.begin(), values.begin() + 9));
  ExpectRowsEqual(RenderToImage(CreateGaussianBlurSource(MakeImageSource(line), 1.5, 1.5), false),
                  RenderToImage(CreateGaussianBlurSource(MakeImageSource(line), 1.5, 0.0), false));
}

// The columns are blurred directly; the floats are those of the row blur of the image turned a
// quarter turn and turned back, bit for bit, for every channel count, at the edges and with columns
// shorter than the kernel; a second blur of the same size reuses the kept rows and still agrees.
TEST_F(GaussianBlurSourceTest, ColumnsEqualTheTurnedRowBlur) {
  std::mt19937 random(17);
  const int formats[] = {0, PixelFormat_Float32, PixelFormat_2D32f, PixelFormat_RGB32f, PixelFormat_RGBA32f};
  const struct {
    int width, height;
    double sigmaX, sigmaY;
  } cases[] = {{37, 23, 1.5, 1.5}, {9, 40, 0.0, 6.0}, {13, 4, 1.0, 6.0}, {5, 1, 1.5, 1.5}, {37, 23, 1.5, 1.5}};
  for (int channels = 1; channels <= 4; ++channels) {
    for (const auto& c : cases) {
      std::vector<float> values(size_t(c.width) * channels * c.height);
      for (float& v : values) v = std::uniform_real_distribution<float>(-40.0f, 300.0f)(random);
      const Image image = FloatImage(c.width, c.height, formats[channels], values);
      ImageSourcePtr turned = MakeImageSource(image);
      if (c.sigmaX > 0) turned = MakeGaussianBlurRowSource(std::move(turned), c.sigmaX);
      turned = MakeRotateSource(MakeGaussianBlurRowSource(MakeRotateSource(std::move(turned), 1), c.sigmaY), 3);
      SCOPED_TRACE(std::to_string(channels) + " channels " + std::to_string(c.width) + "x" + std::to_string(c.height));
      ExpectRowsEqual(RenderToImage(CreateGaussianBlurSource(MakeImageSource(image), c.sigmaX, c.sigmaY), false),
                      RenderToImage(std::move(turned), false));
    }
  }
}

// The AVX2 twin and the plain sum give the same floats on odd lengths, edge tap counts included.
TEST(GaussianTapKernels, VectorTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(23);
  std::vector<std::vector<float>> rows(29, std::vector<float>(71));
  for (auto& row : rows)
    for (float& v : row) v = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random);
  std::vector<const float*> taps;
  for (const auto& row : rows) taps.push_back(row.data());
  std::vector<double> weights(29);
  for (double& w : weights) w = std::uniform_real_distribution<double>(0.0, 0.3)(random);
  for (int count : {1, 3, 5, 7, 9, 15, 17, 31, 33, 71}) {
    for (int tapCount : {1, 2, 3, 5, 29}) {
      std::vector<float> plain(size_t(count), -1.0f), twin = plain;
      GaussianTapsPlain(taps.data(), weights.data(), tapCount, 1.0123, 0, count, plain.data());
      const int done = GaussianTapsAVX2(taps.data(), weights.data(), tapCount, 1.0123, count, twin.data());
      EXPECT_EQ(done, count / 4 * 4);
      GaussianTapsPlain(taps.data(), weights.data(), tapCount, 1.0123, done, count, twin.data());
      EXPECT_EQ(twin, plain) << count << " floats, " << tapCount << " taps";
    }
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

TEST_F(GaussianBlurSourceTest, ThreadedRenderingEqualsOneThread) {
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  ASSERT_GE(WorkerPool::GetWorkerCount(), 2);
  for (const auto& path : {chelsea, astronaut}) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const Image photo = DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), PixelFormat_BGRA);
    ASSERT_TRUE(photo.IsValid());
    // The wide kernel on the smaller photo only: the suite also runs under the thread checker.
    for (double sigma : {1.0, 6.0}) {
      if (sigma > 1.0 && path == astronaut) continue;
      const Image threaded = RenderToImage(CreateGaussianBlurSource(MakeImageSource(photo), sigma, sigma), true);
      const Image single = RenderToImage(CreateGaussianBlurSource(MakeImageSource(photo), sigma, sigma), false);
      ASSERT_EQ(threaded.GetFormat(), PixelFormat_RGBA32f);
      ExpectRowsEqual(threaded, single);
    }
  }
  // Clones blur alike and on their own.
  const Image small = FloatImage(6, 2, PixelFormat_Float32, std::vector<float>{1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1});
  ImageSourcePtr blur = MakeGaussianBlurRowSource(MakeImageSource(small), 1.0);
  ImageSourcePtr clone = blur->Clone();
  ASSERT_TRUE(clone);
  ExpectRowsEqual(RenderToImage(std::move(clone), false), RenderToImage(std::move(blur), false));
}

}  // namespace
}  // namespace vek::gfx
