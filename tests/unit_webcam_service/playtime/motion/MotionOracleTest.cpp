// The motion kernels against OpenCV on real photos: the gradient's channels 0 and 1 against
// cv::Sobel (3 x 3, divided by 8) in the interior, on the pool and on the calling thread; the
// detection integral against cv::integral of the same grey values; the corners against cv::FAST
// (9 of 16, no suppression); the warps by a constant offset and by a flow image against
// cv::remap (bilinear) within 1 where all four neighbours lie inside.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"
#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"
#include "unit_webcam_service/playtime/motion/points/FastCorners.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

namespace vek::gfx {
namespace {

using vek::testing::FloatAt;

constexpr std::string_view kPhotos[] = {vek::testing::data::kCamera, vek::testing::data::kCoffee,
                                        vek::testing::data::kAstronaut, vek::testing::data::kChelsea};

cv::Mat Wrap(const Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

// The photo as the detectors' and the gradient's grey: RGB photos through the same rendering the
// gradient uses for colour sources.
Image GreyPhoto(std::string_view inName, Image* outRGB = nullptr) {
  const Image rgb = vek::testing::LoadPhoto(inName, PixelFormat_RGB);
  if (!rgb.IsValid()) return Image();
  if (outRGB) *outRGB = rgb;
  return RedrawImage(rgb, PixelFormat_UInt8, 0, 0, 0, 9);
}

class MotionOracle : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

TEST_F(MotionOracle, GradientEqualsSobelOverEight) {
  for (std::string_view name : kPhotos) {
    Image rgb;
    const Image grey = GreyPhoto(name, &rgb);
    if (!grey.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(name);
    cv::Mat dx, dy;
    cv::Sobel(Wrap(grey, CV_8UC1), dx, CV_32F, 1, 0, 3);
    cv::Sobel(Wrap(grey, CV_8UC1), dy, CV_32F, 0, 1, 3);
    const int width = int(grey.GetWidth()), height = int(grey.GetHeight());
    for (bool pooled : {true, false}) {
      ImageGradient1D gradient;
      Image out;
      auto run = [&] { ASSERT_TRUE(gradient.Compute(rgb, out, 1)); };
      if (pooled) run(); else vek::testing::OnCallingThreadOnly(run);
      float largest = 0.0f;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool interior = x > 0 && y > 0 && x < width - 1 && y < height - 1;
          ASSERT_EQ(FloatAt(out, x, y, 0), interior ? dx.at<float>(y, x) / 8 : 0.0f) << name << " " << x << "," << y;
          ASSERT_EQ(FloatAt(out, x, y, 1), interior ? dy.at<float>(y, x) / 8 : 0.0f) << name << " " << x << "," << y;
          largest = std::max(largest, std::hypot(dx.at<float>(y, x), dy.at<float>(y, x)) / 8 * interior);
        }
      // Every band of a photo has an edge, so one band and several scale alike.
      ASSERT_GT(largest, 1.0f);
      for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
          ASSERT_NEAR(FloatAt(out, x, y, 2), std::hypot(dx.at<float>(y, x), dy.at<float>(y, x)) / 8 / largest, 1e-6);
    }
  }
}

TEST_F(MotionOracle, IntegralEqualsOpenCV) {
  for (std::string_view name : kPhotos) {
    const Image rgb = vek::testing::LoadPhoto(name, PixelFormat_RGB);
    if (!rgb.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(name);
    // The detectors' grey: the floored mean of the three bytes.
    cv::Mat grey(int(rgb.GetHeight()), int(rgb.GetWidth()), CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
      for (int x = 0; x < grey.cols; ++x) {
        const uint8_t* p = rgb.GetRow(y) + 3 * x;
        grey.at<uint8_t>(y, x) = uint8_t((p[0] + p[1] + p[2]) / 3);
      }
    cv::Mat expect;
    cv::integral(grey, expect, CV_32S);
    Image bordered, integral;
    ASSERT_TRUE(GreyWithBorder(rgb, bordered));
    ASSERT_TRUE(IntegralImage(bordered, integral));
    ASSERT_EQ(int(integral.GetWidth()), expect.cols);
    ASSERT_EQ(int(integral.GetHeight()), expect.rows);
    for (int y = 0; y < expect.rows; ++y)
      for (int x = 0; x < expect.cols; ++x)
        ASSERT_EQ(reinterpret_cast<const int32_t*>(integral.GetRow(y))[x], expect.at<int32_t>(y, x)) << x << "," << y;
  }
}

TEST_F(MotionOracle, CornersEqualOpenCVWithoutSuppression) {
  for (std::string_view name : kPhotos) {
    const Image grey = GreyPhoto(name);
    if (!grey.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(name);
    for (int threshold : {10, 40}) {
      std::vector<cv::KeyPoint> points;
      cv::FAST(Wrap(grey, CV_8UC1), points, threshold, false, cv::FastFeatureDetector::TYPE_9_16);
      std::set<std::pair<int, int>> expect;
      for (const cv::KeyPoint& p : points) expect.emplace(int(p.pt.x), int(p.pt.y));
      int count = 0;
      FastCorner* corners = FastCornerDetect(grey.GetPixels(), int(grey.GetWidth()), int(grey.GetHeight()),
                                             grey.GetStride(), threshold, &count);
      std::set<std::pair<int, int>> found;
      for (int i = 0; i < count; ++i) found.emplace(corners[i].x, corners[i].y);
      std::free(corners);
      EXPECT_EQ(found.size(), size_t(count));
      EXPECT_EQ(found, expect) << name << " t=" << threshold;
      EXPECT_FALSE(found.empty());
    }
  }
}

// Shifts in 32nds of a pixel, which OpenCV's fixed-point bilinear weights hold exactly; the two
// roundings of the warp's blends leave at most 1 between the results.
TEST_F(MotionOracle, WarpWithinOneOfRemap) {
  for (std::string_view name : kPhotos) {
    Image rgb;
    const Image grey = GreyPhoto(name, &rgb);
    if (!grey.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(name);
    for (const Image* source : {static_cast<const Image*>(&rgb), &grey}) {
      const int width = int(source->GetWidth()), height = int(source->GetHeight());
      const int channels = source->GetBytesPerPixel();
      Image flow(uint32_t(width), uint32_t(height), PixelFormat_RGB32f);
      cv::Mat mapX(height, width, CV_32FC1), mapY(height, width, CV_32FC1);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float dx = std::round(32.0f * 3.0f * std::sin(x * 0.05f + y * 0.02f)) / 32.0f;
          const float dy = std::round(32.0f * 2.0f * std::cos(y * 0.04f)) / 32.0f;
          float* pixel = reinterpret_cast<float*>(flow.GetWritableRow(y)) + x * 3;
          pixel[0] = dx;
          pixel[1] = dy;
          pixel[2] = 0.0f;
          mapX.at<float>(y, x) = float(x) + dx;
          mapY.at<float>(y, x) = float(y) + dy;
        }
      cv::Mat constantX(height, width, CV_32FC1), constantY(height, width, CV_32FC1);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          constantX.at<float>(y, x) = float(x) + 2.5f;
          constantY.at<float>(y, x) = float(y) - 1.5f;
        }
      const int type = channels == 3 ? CV_8UC3 : CV_8UC1;
      struct Run { const cv::Mat& mapX; const cv::Mat& mapY; int mode; };
      for (const Run& run : {Run{constantX, constantY, 1}, Run{mapX, mapY, 0}}) {
        Image warped = vek::testing::Copy(*source);
        ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(*source, flow, warped, false, 2.5, -1.5, run.mode));
        cv::Mat expect;
        cv::remap(Wrap(*source, type), expect, run.mapX, run.mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        int worst = 0;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const float sx = run.mapX.at<float>(y, x), sy = run.mapY.at<float>(y, x);
            if (!(sx >= 0 && sy >= 0 && sx < width - 1 && sy < height - 1)) continue;
            for (int c = 0; c < channels; ++c)
              worst = std::max(worst, std::abs(int(warped.GetRow(y)[x * channels + c]) - int(expect.ptr<uint8_t>(y)[x * channels + c])));
          }
        EXPECT_LE(worst, 1) << name << " channels " << channels << " mode " << run.mode;
      }
    }
  }
}

}  // namespace
}  // namespace vek::gfx
