#include "unit_webcam_service/playtime/core/MinMaxFilter.h"
#include "unit_webcam_service/playtime/core/MinMaxRowKernels.h"

#include "tests/support/HeldPool.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/core/NeighbourhoodTestImages.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

class MinMaxFilterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

// Runs the filter with the pool free (8 workers) or held by the test (the calling thread alone).
Image Filter(const Image& inSource, int inRadius, bool inPooled, bool* outResult = nullptr) {
  Image out(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_GreyAlpah8);
  std::memset(out.GetWritablePixels(), 0xA5, size_t(out.GetStride()) * out.GetHeight());
  const auto filter = [&] { return MinMaxFilter(ImageView<vekA>(inSource), inRadius, ImageView<vekAA>::Writable(out)); };
  const bool result = inPooled ? filter() : vek::testing::OnCallingThreadOnly(filter);
  if (outResult) *outResult = result;
  return out;
}

// The window's extremes by brute force, clipped at the borders.
Image Reference(const Image& inSource, int inRadius) {
  const int w = int(inSource.GetWidth()), h = int(inSource.GetHeight());
  Image out(uint32_t(w), uint32_t(h), PixelFormat_GreyAlpah8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int low = 255, high = 0;
      for (int v = std::max(0, y - inRadius); v <= std::min(h - 1, y + inRadius); ++v) {
        for (int u = std::max(0, x - inRadius); u <= std::min(w - 1, x + inRadius); ++u) {
          low = std::min<int>(low, inSource.GetRow(v)[u]);
          high = std::max<int>(high, inSource.GetRow(v)[u]);
        }
      }
      out.GetWritableRow(y)[2 * x] = uint8_t(low);
      out.GetWritableRow(y)[2 * x + 1] = uint8_t(high);
    }
  }
  return out;
}

::testing::AssertionResult SamePixels(const Image& inGot, const Image& inWanted) {
  for (uint32_t y = 0; y < inWanted.GetHeight(); ++y) {
    for (uint32_t x = 0; x < 2 * inWanted.GetWidth(); ++x) {
      if (inGot.GetRow(int(y))[x] != inWanted.GetRow(int(y))[x]) {
        return ::testing::AssertionFailure() << (x % 2 ? "maximum" : "minimum") << " at (" << x / 2 << ", " << y
                                             << "): " << int(inGot.GetRow(int(y))[x]) << " wanted "
                                             << int(inWanted.GetRow(int(y))[x]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MinMaxFilterTest, RadiiOutsideOneToSixteenWriteNothing) {
  const Image source = testing::NoiseImage(40, 40, PixelFormat_UInt8, 3);
  for (int radius : {0, -1, 17, 100}) {
    bool result = true;
    const Image out = Filter(source, radius, true, &result);
    EXPECT_FALSE(result) << radius;
    for (uint32_t y = 0; y < out.GetHeight(); ++y) {
      for (uint32_t x = 0; x < 2 * out.GetWidth(); ++x) ASSERT_EQ(out.GetRow(int(y))[x], 0xA5) << radius;
    }
  }
}

TEST_F(MinMaxFilterTest, UniformImageGivesItsValueForEveryRadius) {
  Image flat(37, 35, PixelFormat_UInt8);
  std::memset(flat.GetWritablePixels(), 77, size_t(flat.GetStride()) * flat.GetHeight());
  for (int radius = 1; radius <= 16; ++radius) {
    const Image out = Filter(flat, radius, true);
    for (uint32_t y = 0; y < out.GetHeight(); ++y) {
      for (uint32_t x = 0; x < 2 * out.GetWidth(); ++x) ASSERT_EQ(out.GetRow(int(y))[x], 77) << radius;
    }
  }
}

TEST_F(MinMaxFilterTest, CornersAndEdgesUseTheClippedWindow) {
  // 6 x 5, values 10 x (row) + column, with a dark 1 at (3, 2) and a bright 250 at (5, 4).
  Image source(6, 5, PixelFormat_UInt8);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) source.GetWritableRow(y)[x] = uint8_t(10 * y + x + 20);
  }
  source.GetWritableRow(2)[3] = 1;
  source.GetWritableRow(4)[5] = 250;
  const Image out = Filter(source, 1, true);
  auto at = [&](int x, int y) { return std::pair<int, int>(out.GetRow(y)[2 * x], out.GetRow(y)[2 * x + 1]); };
  EXPECT_EQ(at(0, 0), std::make_pair(20, 31));  // the 2 x 2 corner block
  EXPECT_EQ(at(5, 0), std::make_pair(24, 35));  // next to the right edge: columns 4 and 5 only
  EXPECT_EQ(at(2, 1), std::make_pair(1, 42));   // reaches the dark pixel
  EXPECT_EQ(at(4, 3), std::make_pair(1, 250));  // both outliers in the window
  EXPECT_EQ(at(5, 4), std::make_pair(54, 250));
  EXPECT_EQ(at(0, 4), std::make_pair(50, 61));
}

TEST_F(MinMaxFilterTest, EqualsBruteForceForEveryRadiusWithAndWithoutThePool) {
  // Noise with few levels keeps many samples equal to the extreme; the narrow and low images are
  // smaller than the windows of the larger radii.
  const struct {
    int width, height, levels;
  } cases[] = {{71, 45, 0}, {64, 33, 3}, {5, 40, 0}, {40, 3, 4}, {1, 1, 0}, {20, 20, 2}};
  uint32_t seed = 1;
  for (const auto& c : cases) {
    const Image source = testing::NoiseImage(c.width, c.height, PixelFormat_UInt8, seed++, c.levels);
    for (int radius = 1; radius <= 16; ++radius) {
      const Image wanted = Reference(source, radius);
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " R " + std::to_string(radius);
      EXPECT_TRUE(SamePixels(Filter(source, radius, true), wanted)) << what << " pooled";
      EXPECT_TRUE(SamePixels(Filter(source, radius, false), wanted)) << what << " one thread";
    }
  }
}

TEST_F(MinMaxFilterTest, ReadsAViewWithLongerRows) {
  const Image photo = testing::NoiseImage(50, 30, PixelFormat_UInt8, 9);
  const Image window(photo, Rect{7, 4, 40, 27});
  ASSERT_GT(window.GetStride(), int32_t(window.GetWidth()));
  Image packed(window.GetWidth(), window.GetHeight(), PixelFormat_UInt8);
  for (uint32_t y = 0; y < window.GetHeight(); ++y) {
    std::memcpy(packed.GetWritableRow(int(y)), window.GetRow(int(y)), window.GetWidth());
  }
  EXPECT_TRUE(SamePixels(Filter(window, 4, true), Reference(packed, 4)));
}

// The AVX2 twins and the plain rows give the same bytes on odd widths, the twin's part followed by
// the plain rest as the filter runs them; the plain row is checked against the window itself.
TEST(MinMaxRowKernels, VectorTwinsMatchThePlainRows) {
  std::mt19937 random(5);
  for (int width : {1, 7, 31, 33, 63, 65, 97, 131}) {
    for (int radius : {1, 2, 5, 12, 16}) {
      // Few levels, so extremes repeat inside windows.
      std::vector<uint8_t> padded(size_t(width + 2 * radius + 64));
      for (uint8_t& v : padded) v = uint8_t(random() % 7 * 40);
      std::vector<uint8_t> plain(2 * size_t(width), 0xA5);
      MinMaxRowPlain(padded.data(), width, radius, plain.data());
      for (int x = 0; x < width; ++x) {
        const auto [low, high] = std::minmax_element(padded.begin() + x, padded.begin() + x + 2 * radius + 1);
        ASSERT_EQ(plain[2 * size_t(x)], *low) << width << " R " << radius << " x " << x;
        ASSERT_EQ(plain[2 * size_t(x) + 1], *high) << width << " R " << radius << " x " << x;
      }
#if defined(__x86_64__)
      if (!CpuHasAVX2()) continue;
      std::vector<uint8_t> scratch(size_t(MinMaxRowScratchBytes(width, radius)));
      std::vector<uint8_t> twin(2 * size_t(width), 0xA5);
      const int done = MinMaxRowAVX2(padded.data(), width, radius, scratch.data(), twin.data());
      EXPECT_EQ(done, width / 32 * 32);
      MinMaxRowPlain(padded.data() + done, width - done, radius, twin.data() + 2 * done);
      EXPECT_EQ(twin, plain) << width << " R " << radius;
#endif
    }
    std::vector<uint8_t> a(2 * size_t(width)), b(2 * size_t(width));
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(random()), b[i] = uint8_t(random());
    std::vector<uint8_t> plain(a.size());
    CombinePairsPlain(a.data(), b.data(), plain.data(), width);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(plain[i], i % 2 ? std::max(a[i], b[i]) : std::min(a[i], b[i]));
#if defined(__x86_64__)
    if (!CpuHasAVX2()) continue;
    std::vector<uint8_t> twin(a.size());
    const int done = CombinePairsAVX2(a.data(), b.data(), twin.data(), width);
    CombinePairsPlain(a.data() + 2 * done, b.data() + 2 * done, twin.data() + 2 * done, width - done);
    EXPECT_EQ(twin, plain) << width;
#endif
  }
}

#ifdef VEK_HAVE_OPENCV
TEST_F(MinMaxFilterTest, CameraMatchesErodeAndDilate) {
  VEK_REQUIRE_TEST_DATA(camera, vek::testing::data::kCamera);
  const Image photo = testing::LoadPhoto(camera, PixelFormat_UInt8);
  ASSERT_TRUE(photo.IsValid());
  const cv::Mat mat(int(photo.GetHeight()), int(photo.GetWidth()), CV_8UC1, const_cast<uint8_t*>(photo.GetPixels()),
                    size_t(photo.GetStride()));
  for (int radius = 1; radius <= 16; ++radius) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
    cv::Mat low, high;
    cv::erode(mat, low, kernel);
    cv::dilate(mat, high, kernel);
    for (bool pooled : {true, false}) {
      const Image out = Filter(photo, radius, pooled);
      int wrong = 0;
      for (int y = 0; y < mat.rows && wrong < 5; ++y) {
        for (int x = 0; x < mat.cols && wrong < 5; ++x) {
          const uint8_t* pair = out.GetRow(y) + 2 * x;
          if (pair[0] != low.at<uint8_t>(y, x) || pair[1] != high.at<uint8_t>(y, x)) {
            ADD_FAILURE() << "R " << radius << (pooled ? " pooled" : " one thread") << " at (" << x << ", " << y
                          << "): " << int(pair[0]) << "/" << int(pair[1]) << " wanted " << int(low.at<uint8_t>(y, x))
                          << "/" << int(high.at<uint8_t>(y, x));
            ++wrong;
          }
        }
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vek::gfx
