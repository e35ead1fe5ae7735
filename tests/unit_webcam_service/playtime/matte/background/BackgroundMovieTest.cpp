// The background models on real pictures: people walking past a fixed camera, and a photo whose
// brightness climbs from frame to frame. OpenCV decodes and scales the movie; its own mixture
// background subtractor runs beside ours so the agreement of the two masks can be read in the log.
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"

#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef VEK_HAVE_OPENCV_VIDEO
#include <opencv2/video/background_segm.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 150;
constexpr int kLearningFrames = 50;

cv::Mat Wrap(const Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

std::vector<Image> PedestrianFrames(const std::filesystem::path& inMovie) {
  std::vector<Image> frames;
  for (const Image& frame : vek::testing::DecodeMovieFrames(inMovie, 0, kFrames)) {
    Image small(kWidth, kHeight, PixelFormat_BGR);
    cv::Mat out = Wrap(small);
    cv::resize(Wrap(frame), out, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    frames.push_back(small);
  }
  return frames;
}

// After the learning frames a model reads the static scene as background and most pixels far
// from the clip's median as foreground.
TEST(BackgroundMovie, PedestriansStandOutFromTheStaticScene) {
  VEK_REQUIRE_TEST_DATA(movie, vek::testing::data::kPedestrians);
  const std::vector<Image> frames = PedestrianFrames(movie);
  ASSERT_EQ(frames.size(), size_t(kFrames));

  // Per pixel and byte: the range over the clip and the median.
  const size_t count = size_t(kWidth) * kHeight * 3;
  std::vector<uint8_t> range(count), median(count);
  std::vector<uint8_t> values(kFrames);
  for (size_t i = 0; i < count; ++i) {
    for (int f = 0; f < kFrames; ++f) values[size_t(f)] = frames[size_t(f)].GetPixels()[i];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    range[i] = uint8_t(*high - *low);
    std::nth_element(values.begin(), values.begin() + kFrames / 2, values.end());
    median[i] = values[kFrames / 2];
  }
  std::vector<bool> still(size_t(kWidth) * kHeight);
  for (size_t p = 0; p < still.size(); ++p) still[p] = range[3 * p] < 8 && range[3 * p + 1] < 8 && range[3 * p + 2] < 8;

#ifdef VEK_HAVE_OPENCV_VIDEO
  std::vector<cv::Mat> reference;
  cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor = cv::createBackgroundSubtractorMOG2();
  for (const Image& frame : frames) {
    cv::Mat mask;
    subtractor->apply(Wrap(frame), mask);
    reference.push_back(mask.clone());
  }
#endif

  for (int mode : {1, 3}) {
    const std::unique_ptr<BackgroundInfo> model = CreateBackgroundInfo(kWidth, kHeight, mode);
    ASSERT_TRUE(model);
    Image mask(kWidth, kHeight, PixelFormat_UInt8);
    mask.Clear();
    Image colour;
    int64_t stillPixels = 0, stillLow = 0, movingPixels = 0, movingHigh = 0, agree = 0, compared = 0;
    for (int f = 0; f < kFrames; ++f) {
      model->Update(frames[size_t(f)], Image(), false, false, nullptr, 0, mask, colour, 0.0f);
      if (f < kLearningFrames) continue;
      for (int y = 0; y < kHeight; ++y) {
        const uint8_t* levels = mask.GetRow(y);
        const uint8_t* pixels = frames[size_t(f)].GetRow(y);
        for (int x = 0; x < kWidth; ++x) {
          const size_t p = size_t(y) * kWidth + size_t(x);
          if (still[p]) {
            ++stillPixels;
            stillLow += levels[x] < 64 ? 1 : 0;
          }
          int difference = 0;
          for (int k = 0; k < 3; ++k) difference = std::max(difference, std::abs(pixels[3 * x + k] - median[3 * p + size_t(k)]));
          if (difference > 40) {
            ++movingPixels;
            movingHigh += levels[x] > 128 ? 1 : 0;
          }
#ifdef VEK_HAVE_OPENCV_VIDEO
          ++compared;
          agree += (levels[x] >= 128) == (reference[size_t(f)].at<uint8_t>(y, x) == 255) ? 1 : 0;
#endif
        }
      }
    }
    ASSERT_GT(stillPixels, 0);
    ASSERT_GT(movingPixels, 0);
    const double stillShare = double(stillLow) / double(stillPixels);
    const double movingShare = double(movingHigh) / double(movingPixels);
    std::printf("model %d: still pixels below 64: %.4f; moving pixels above 128: %.4f", mode, stillShare, movingShare);
    if (compared > 0) std::printf("; agreement with the mixture subtractor: %.4f", double(agree) / double(compared));
    std::printf("\n");
    // Without a guide the counter model's tolerances shrink toward 0, so a still pixel whose coded
    // value steps by a few levels keeps two codewords of nearly one colour; once both reach the
    // weight cap the later one wins the match and the pixel reads 224. About 2% of the still
    // pixels of this clip do so; the probability model merges such modes.
    EXPECT_GE(stillShare, mode == 1 ? 0.97 : 0.99) << "model " << mode;
    EXPECT_GE(movingShare, 0.5) << "model " << mode;
  }
}

Image Coffee() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kCoffee);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
}

// A photo brightened by 3 a frame: the tracker's tables follow the shift, the models re-map their
// colours through them and nothing reads as foreground.
TEST(BackgroundMovie, BrighteningPhotoStaysBackground) {
  const Image coffee = Coffee();
  if (!coffee.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCoffee);
  ASSERT_EQ(coffee.GetBytesPerPixel(), 3);
  const uint32_t width = coffee.GetWidth(), height = coffee.GetHeight();
  std::vector<Image> frames;
  for (int f = 0; f < 20; ++f) {
    Image frame(width, height, PixelFormat_RGB);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* in = coffee.GetRow(int(y));
      uint8_t* out = frame.GetWritableRow(int(y));
      for (uint32_t i = 0; i < width * 3; ++i) out[i] = uint8_t(std::min(in[i] + 3 * f, 255));
    }
    frames.push_back(frame);
  }
  for (int mode : {1, 3}) {
    const std::unique_ptr<BackgroundInfo> model = CreateBackgroundInfo(int(width), int(height), mode);
    const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
    Image mask(width, height, PixelFormat_UInt8);
    mask.Clear();
    Image colour;
    model->Update(frames[0], Image(), false, false, nullptr, 0, mask, colour, 0.0f);
    for (size_t f = 1; f < frames.size(); ++f) {
      tracker->Track(ImageView<vekBGR>(frames[f - 1]), ImageView<vekBGR>(frames[f]), true, 0);
      EXPECT_GE(-tracker->GetChange(), 2.0) << f;
      EXPECT_LE(-tracker->GetChange(), 3.0) << f;
      // Away from the ends of the band the tables carry every value 3 up.
      for (int i = 20; i < 180; ++i) {
        ASSERT_EQ(tracker->GetTable0()[i], i + 3) << "frame " << f << " value " << i;
        ASSERT_EQ(tracker->GetTable1()[i], i + 3) << "frame " << f << " value " << i;
        ASSERT_EQ(tracker->GetTable2()[i], i + 3) << "frame " << f << " value " << i;
      }
      model->Update(frames[f], Image(), false, false, tracker.get(), 0, mask, colour, 0.0f);
      int64_t high = 0;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) high += mask.GetRow(int(y))[x] >= 128 ? 1 : 0;
      EXPECT_LT(double(high) / double(width * height), 0.01) << "model " << mode << " frame " << f;
    }
  }
}

}  // namespace
}  // namespace vek::gfx
