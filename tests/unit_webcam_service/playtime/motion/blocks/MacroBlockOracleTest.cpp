// The block matcher's field on a real frame pair against a dense optical flow: each block's vector
// against the flow averaged over the block, on the blocks the matcher found textured.
#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// The photo as 256 x 192 grey, area-averaged, in both forms.
cv::Mat Frame(std::string_view inName) {
  const Image photo = vek::testing::LoadPhoto(inName, PixelFormat_UInt8);
  if (!photo.IsValid()) return cv::Mat();
  const cv::Mat whole(int(photo.GetHeight()), int(photo.GetWidth()), CV_8UC1, const_cast<uint8_t*>(photo.GetRow(0)),
                      size_t(photo.GetStride()));
  cv::Mat small;
  cv::resize(whole, small, cv::Size(256, 192), 0, 0, cv::INTER_AREA);
  return small;
}

Image ToImage(const cv::Mat& inMat) {
  Image image(uint32_t(inMat.cols), uint32_t(inMat.rows), PixelFormat_UInt8);
  for (int y = 0; y < inMat.rows; ++y) std::memcpy(image.GetWritableRow(y), inMat.ptr(y), size_t(inMat.cols));
  return image;
}

TEST(MacroBlockOracle, BasketballFieldFollowsTheOpticalFlow) {
  VEK_REQUIRE_TEST_DATA(first, vek::testing::data::kBasketball1);
  VEK_REQUIRE_TEST_DATA(second, vek::testing::data::kBasketball2);
  WorkerPool::InitialiseWithCount(Thread::kLowest, 8);
  const cv::Mat previous = Frame(vek::testing::data::kBasketball1), current = Frame(vek::testing::data::kBasketball2);
  ASSERT_FALSE(previous.empty());
  ASSERT_FALSE(current.empty());

  SimplifiedMultiCoreRealTimeMacroBlockMatch match({4, 4}, {4, 4});
  match.SetBlockSize(16, 16);
  match.SetMinimumSubBlockSize(16);
  ASSERT_TRUE(match.Initialise(256, 192));
  ASSERT_EQ(match.Analyse(ToImage(previous)), 0);
  ASSERT_EQ(match.Analyse(ToImage(current)), 1);

  // Where the current frame's pixel lies in the previous one: the matcher's sense of a vector.
  cv::Mat flow;
  cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
  dis->calc(current, previous, flow);

  std::vector<double> errors;
  const IntPair grid = match.GetVectorGrid();
  for (int i = 0; i < grid.mX * grid.mY; ++i) {
    const MacroBlock& block = match.GetBlocks()[i];
    if (!MacroBlockHasValidBest(block) || block.candidateCount <= 0) continue;
    double fx = 0, fy = 0;
    for (int y = block.top; y < block.bottom; ++y)
      for (int x = block.left; x < block.right; ++x) {
        fx += flow.at<cv::Vec2f>(y, x)[0];
        fy += flow.at<cv::Vec2f>(y, x)[1];
      }
    const double n = double(block.width) * block.height;
    errors.push_back(std::hypot(block.candidates[0].x - fx / n, block.candidates[0].y - fy / n));
  }
  ASSERT_GE(errors.size(), size_t(grid.mX * grid.mY / 4)) << "too few textured blocks to judge";
  std::nth_element(errors.begin(), errors.begin() + long(errors.size() / 2), errors.end());
  EXPECT_LE(errors[errors.size() / 2], 1.0);
}

}  // namespace
}  // namespace vek::gfx
