// The point-track match on the basketball frame pair against OpenCV's pyramidal Lucas-Kanade flow
// from the same corners.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/points/ImageInfo.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>

#include <climits>
#include <cmath>
#include <vector>

namespace {

using lumora::ImageInfo;
using lumora::TrackPoint;
using vek::gfx::Image;

Image Load(std::string_view inName, int32_t inFormat) { return vek::testing::LoadPhoto(inName, inFormat); }

cv::Mat AsMat(const Image& inGrey) {
  return cv::Mat(int(inGrey.GetHeight()), int(inGrey.GetWidth()), CV_8UC1, const_cast<uint8_t*>(inGrey.GetRow(0)),
                 size_t(inGrey.GetStride()));
}

TEST(PointTrackOracle, MatchedCornersFollowTheOpticalFlow) {
  vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8);
  const Image colour[2] = {Load(vek::testing::data::kBasketball1, vek::gfx::PixelFormat_RGB),
                           Load(vek::testing::data::kBasketball2, vek::gfx::PixelFormat_RGB)};
  const Image grey[2] = {Load(vek::testing::data::kBasketball1, vek::gfx::PixelFormat_UInt8),
                         Load(vek::testing::data::kBasketball2, vek::gfx::PixelFormat_UInt8)};
  if (!colour[0].IsValid() || !colour[1].IsValid())
    GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kBasketball2);
  const int w = int(colour[0].GetWidth()), h = int(colour[0].GetHeight());
  lumora::PlayTimeContext context;
  ImageInfo reference, current;
  reference.Init(w, h);
  current.Init(w, h);
  context.mCurrentImage = colour[0];
  reference.SnipTemplates(context, grey[0], 10);
  context.mCurrentImage = colour[1];
  current.SnipTemplates(context, grey[1], 10);
  ASSERT_GT(reference.GetCount(), 100);
  for (int i = 0; i < reference.GetCount(); ++i) {
    reference.GetPoints()[i].mBestScore = INT_MAX;
    reference.GetPoints()[i].mMatch = -1;
  }
  current.Match(reference);

  // Each matched pair: the reference corner, tracked by the flow into the second frame.
  std::vector<cv::Point2f> from, expected;
  for (int i = 0; i < current.GetCount(); ++i) {
    const TrackPoint& q = current.GetPoints()[i];
    if (q.mMatch < 0) continue;
    const TrackPoint& r = reference.GetPoints()[q.mMatch];
    from.emplace_back(float(r.mX), float(r.mY));
    expected.emplace_back(float(q.mX), float(q.mY));
  }
  ASSERT_GT(from.size(), 50u);
  std::vector<cv::Point2f> flowed;
  std::vector<uint8_t> status;
  std::vector<float> error;
  cv::calcOpticalFlowPyrLK(AsMat(grey[0]), AsMat(grey[1]), from, flowed, status, error);
  size_t agree = 0;
  for (size_t i = 0; i < from.size(); ++i)
    agree += status[i] && std::hypot(flowed[i].x - expected[i].x, flowed[i].y - expected[i].y) <= 1.0;
  EXPECT_GE(agree * 10, from.size() * 8) << agree << " of " << from.size();
}

}  // namespace
