// Segment motion on a real photo with SLIC superpixels: a region of the picture moves by (3, -2)
// between two frames while the rest stays; the segments inside it follow it, the others stay, and
// the probability is higher inside once the region's mask has been added.
#include "unit_webcam_service/playtime/matte/segments/MySegmentMotion.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kW = 320;
constexpr int kH = 240;
// The moving region.
constexpr int kX0 = 100, kX1 = 220, kY0 = 70, kY1 = 170;

bool InRegion(int x, int y) { return x >= kX0 && x < kX1 && y >= kY0 && y < kY1; }

Image LoadScaled(const std::filesystem::path& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image photo = DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
  if (!photo.IsValid()) return Image();
  const cv::Mat source(int(photo.GetHeight()), int(photo.GetWidth()), CV_8UC3, const_cast<uint8_t*>(photo.GetPixels()),
                       size_t(photo.GetStride()));
  Image scaled(kW, kH, PixelFormat_RGB);
  cv::Mat target(kH, kW, CV_8UC3, scaled.GetWritablePixels(), size_t(scaled.GetStride()));
  cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
  return scaled;
}

// The full search finds every exact match; the coarse-to-fine walk can stop in a local minimum of
// the fur's texture, so only most of the inside follows.
struct SearchCase {
  uint8_t mFull;
  int mInsidePercent;
};

class SegmentMotionPhoto : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SegmentMotionPhoto, MovedRegionIsFollowedAndStandsOut) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kChelsea);
  const Image previous = LoadScaled(path);
  ASSERT_TRUE(previous.IsValid());
  // Inside the region current(x, y) = previous(x + 3, y - 2): the motion that matches is (3, -2).
  Image current = previous;
  Image region(kW, kH, PixelFormat_UInt8);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      region.GetWritableRow(y)[x] = InRegion(x, y) ? 255 : 0;
      if (InRegion(x, y)) std::memcpy(current.GetWritableRow(y) + 3 * x, previous.GetRow(y - 2) + 3 * (x + 3), 3);
    }
  }

  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(kW, kH), true));
  auto motion = std::unique_ptr<MySegmentMotion>(static_cast<MySegmentMotion*>(CreateSegmentMotion(kW, kH).release()));
  SegmentMotionParams params;
  params.mFullSearch = GetParam().mFull;
  motion->SetParams(params);
  graph->Segment(ImageView<vekBGR>(previous), 1000, false);
  motion->Update(previous, *graph, region, nullptr);
  graph->Segment(ImageView<vekBGR>(current), 1000, true);
  motion->Update(current, *graph, region, nullptr);

  // Segments whose box lies well inside the region, and well outside it.
  int inside = 0, insideFound = 0, outside = 0, outsideStill = 0;
  for (const SegmentSearch& s : motion->GetSearches()) {
    if (s.mPixelCount == 0) continue;
    if (s.mX0 >= kX0 && s.mX1 <= kX1 && s.mY0 >= kY0 && s.mY1 <= kY1) {
      ++inside;
      insideFound += s.mBestDx == 3 && s.mBestDy == -2;
    } else if (s.mX1 + 8 <= kX0 || s.mX0 >= kX1 + 8 || s.mY1 + 8 <= kY0 || s.mY0 >= kY1 + 8) {
      ++outside;
      outsideStill += s.mBestDx == 0 && s.mBestDy == 0;
    }
  }
  ASSERT_GT(inside, 50);
  ASSERT_GT(outside, 300);
  EXPECT_GE(insideFound * 100, inside * GetParam().mInsidePercent) << insideFound << " of " << inside;
  EXPECT_GE(outsideStill * 10, outside * 9) << outsideStill << " of " << outside;
  EXPECT_EQ(motion->GetBackgroundDx(), 0);
  EXPECT_EQ(motion->GetBackgroundDy(), 0);

  Image probability = region;
  motion->GetForegroundProbability(probability, true);
  double sumIn = 0, sumOut = 0;
  int nIn = 0, nOut = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (InRegion(x, y)) {
        sumIn += probability.GetRow(y)[x];
        ++nIn;
      } else {
        sumOut += probability.GetRow(y)[x];
        ++nOut;
      }
    }
  EXPECT_GT(sumIn / nIn, sumOut / nOut + 64.0);
}

INSTANTIATE_TEST_SUITE_P(Searches, SegmentMotionPhoto, ::testing::Values(SearchCase{1, 90}, SearchCase{0, 50}));

}  // namespace
}  // namespace vek::gfx
