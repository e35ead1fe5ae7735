// The segmented background on people walking past a fixed camera, over SLIC superpixels: after 30
// frames its mask is clearly higher on the walkers than on the still scene.
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"

#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kW = 320;
constexpr int kH = 240;
constexpr int kFrames = 30;

TEST(SegmentedBackgroundMovie, WalkersStandAboveTheStillScene) {
  VEK_REQUIRE_TEST_DATA(movie, vek::testing::data::kPedestrians);
  std::vector<Image> frames;
  for (const Image& frame : vek::testing::DecodeMovieFrames(movie, 0, kFrames)) {
    Image small(kW, kH, PixelFormat_BGR);
    const cv::Mat in(int(frame.GetHeight()), int(frame.GetWidth()), CV_8UC3, const_cast<uint8_t*>(frame.GetPixels()),
                     size_t(frame.GetStride()));
    cv::Mat out(kH, kW, CV_8UC3, small.GetWritablePixels(), size_t(small.GetStride()));
    cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
    frames.push_back(small);
  }
  ASSERT_EQ(frames.size(), size_t(kFrames));

  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(kW, kH), true));
  const std::unique_ptr<BackgroundInfo> model = CreateSegmentedBackground(kW, kH, graph.get());
  ASSERT_TRUE(model);
  Image mask(kW, kH, PixelFormat_UInt8);
  mask.Clear();
  Image colour;
  for (int f = 0; f < kFrames; ++f) {
    graph->Segment(ImageView<vekBGR>(frames[size_t(f)]), 1000, f > 0);
    model->Update(frames[size_t(f)], Image(), false, false, nullptr, 0, mask, colour, 0.0f);
  }

  // Walkers: far from the clip's per-pixel median in the last frame; still: close to it all along.
  const Image& last = frames.back();
  double sumWalkers = 0, sumStill = 0;
  int walkers = 0, still = 0;
  std::vector<uint8_t> values(kFrames);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 3 * kW; x += 3) {
      int distance = 0, range = 0;
      for (int c = 0; c < 3; ++c) {
        for (int f = 0; f < kFrames; ++f) values[size_t(f)] = frames[size_t(f)].GetRow(y)[x + c];
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        range = std::max(range, int(*high - *low));
        std::nth_element(values.begin(), values.begin() + kFrames / 2, values.end());
        distance += std::abs(int(last.GetRow(y)[x + c]) - values[kFrames / 2]);
      }
      const uint8_t level = mask.GetRow(y)[x / 3];
      if (distance > 90) {
        sumWalkers += level;
        ++walkers;
      } else if (range < 12) {
        sumStill += level;
        ++still;
      }
    }
  ASSERT_GT(walkers, 200);
  ASSERT_GT(still, 10000);
  EXPECT_GE(sumWalkers / walkers, sumStill / still + 64.0) << sumWalkers / walkers << " against " << sumStill / still;
}

}  // namespace
}  // namespace vek::gfx
