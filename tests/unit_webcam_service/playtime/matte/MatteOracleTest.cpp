// The matte family against OpenCV on a real photo: the correlation against matchTemplate's
// normalised correlation coefficient of two images of one size, the convolver against a separable
// filter with the same taps.
#include "unit_webcam_service/playtime/matte/cues/Convolver.h"
#include "unit_webcam_service/playtime/core/GreyStats.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx {
namespace {

Image Camera() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kCamera);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_UInt8);
}

cv::Mat Wrap(const Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

TEST(MatteOracle, CorrelationMatchesTheNormalisedCoefficient) {
  const Image camera = Camera();
  if (!camera.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  ASSERT_EQ(camera.GetFormat(), PixelFormat_UInt8);
  // A brighter, noisy copy.
  mattetest::Lcg random(17);
  Image copy = mattetest::Copy(camera);
  for (int y = 0; y < int(copy.GetHeight()); ++y) {
    uint8_t* row = copy.GetWritableRow(y);
    for (int x = 0; x < int(copy.GetWidth()); ++x) row[x] = uint8_t(std::clamp(row[x] * 9 / 10 + 30 + random.Below(41) - 20, 0, 255));
  }
  GreyStats a, b;
  CalcGreyStats(camera, a, -1, -1);
  CalcGreyStats(copy, b, -1, -1);
  const double ours = GreyCorrelation(camera, copy, a, b, -1, -1);

  cv::Mat score;
  cv::matchTemplate(Wrap(camera, CV_8UC1), Wrap(copy, CV_8UC1), score, cv::TM_CCOEFF_NORMED);
  ASSERT_EQ(score.total(), 1u);
  // matchTemplate answers in single precision.
  EXPECT_NEAR(ours, double(score.at<float>(0, 0)), 1e-6);
  // In double precision from the mean-centred sums, the answer agrees to 1e-9.
  cv::Mat a64, b64;
  Wrap(camera, CV_8UC1).convertTo(a64, CV_64F);
  Wrap(copy, CV_8UC1).convertTo(b64, CV_64F);
  a64 -= cv::mean(a64)[0];
  b64 -= cv::mean(b64)[0];
  EXPECT_NEAR(ours, a64.dot(b64) / std::sqrt(a64.dot(a64) * b64.dot(b64)), 1e-9);
  EXPECT_GT(ours, 0.9);
}

TEST(MatteOracle, ConvolverMatchesASeparableFilter) {
  const Image camera = Camera();
  if (!camera.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  Image photo(camera.GetWidth(), camera.GetHeight(), PixelFormat_Float32);
  cv::Mat photo32 = Wrap(photo, CV_32FC1);
  Wrap(camera, CV_8UC1).convertTo(photo32, CV_32F);
  cv::Mat photo64;
  photo32.convertTo(photo64, CV_64F);
  for (double sigma : {0.5, 1.5}) {
    const std::unique_ptr<Convolver> convolver = CreateGaussianDerivativeConvolver(sigma);
    ASSERT_TRUE(convolver);
    const int h = convolver->GetHalfWidth();
    // The same taps, read from the convolver's answer to an impulse (out(x0 - j) = K[j]).
    Image impulse(uint32_t(2 * h + 1) * 2 + 1, 1, PixelFormat_Float32);
    impulse.Clear();
    reinterpret_cast<float*>(impulse.GetWritableRow(0))[2 * h + 1] = 1.0f;
    Image response;
    convolver->Apply(response, impulse, true);
    // Built from the definition in double: the impulse's float response only checks it.
    const int n = h + 1;
    std::vector<double> taps(static_cast<size_t>(n));
    double total = 0;
    for (int d = 0; d < n; ++d) {
      taps[size_t(d)] = d * std::exp(-double(d) * d / (2 * sigma * sigma));
      total += (d == 0 ? 1 : 2) * std::fabs(taps[size_t(d)]);
    }
    cv::Mat kernel(1, 2 * h + 1, CV_64F);
    for (int j = -h; j <= h; ++j) {
      kernel.at<double>(0, j + h) = (j < 0 ? -taps[size_t(-j)] : taps[size_t(j)]) * (1.0 / total);
      ASSERT_NEAR(reinterpret_cast<const float*>(response.GetRow(0))[2 * h + 1 - j], kernel.at<double>(0, j + h), 1e-7);
    }
    const cv::Mat one = cv::Mat::ones(1, 1, CV_64F);
    for (bool horizontal : {true, false}) {
      Image ours;
      convolver->Apply(ours, photo, horizontal);
      cv::Mat theirs;
      cv::sepFilter2D(photo64, theirs, CV_64F, horizontal ? kernel : one, horizontal ? one : kernel.t(), cv::Point(-1, -1), 0,
                      cv::BORDER_CONSTANT);
      double worst = 0;
      for (int y = 0; y < int(photo.GetHeight()); ++y) {
        for (int x = 0; x < int(photo.GetWidth()); ++x) {
          const int position = horizontal ? x : y, size = int(horizontal ? photo.GetWidth() : photo.GetHeight());
          const float value = reinterpret_cast<const float*>(ours.GetRow(y))[x];
          if (position < h || position >= size - h) {
            ASSERT_EQ(value, 0.0f) << x << "," << y;
          } else {
            worst = std::max(worst, std::fabs(double(value) - theirs.at<double>(y, x)));
          }
        }
      }
      EXPECT_LE(worst, 1e-5) << "sigma " << sigma << (horizontal ? " horizontal" : " vertical");
    }
  }
}

}  // namespace
}  // namespace vek::gfx
