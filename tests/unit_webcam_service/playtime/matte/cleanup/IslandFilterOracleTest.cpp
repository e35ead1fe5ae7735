// The island filter on random blob mattes, against the keep, erase and fill rules applied to the
// components and sizes OpenCV finds (4-connectivity, each class on its own).
#include "unit_webcam_service/playtime/matte/cleanup/IslandFilterImpl.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace vek::gfx {
namespace {

// The components of one class: labels (0 for the other class) and pixel counts.
struct Components {
  cv::Mat mLabels;
  cv::Mat mStats;
  int mCount = 0;
};

Components ComponentsOf(const Image& inMatte, bool inForeground) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  cv::Mat mask(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.at<uint8_t>(y, x) = (inMatte.GetRow(y)[x] > 114) == inForeground ? 255 : 0;
  Components c;
  cv::Mat centroids;
  c.mCount = cv::connectedComponentsWithStats(mask, c.mLabels, c.mStats, centroids, 4, CV_32S);
  return c;
}

Image Reference(const Image& inMatte, const Image* inGuide) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  Image out = mattetest::Copy(inMatte);
  for (bool foreground : {true, false}) {
    const Components c = ComponentsOf(inMatte, foreground);
    std::vector<int> guided(size_t(c.mCount), 0);
    std::vector<bool> bottom(size_t(c.mCount), false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int label = c.mLabels.at<int>(y, x);
        if (inGuide && inGuide->GetRow(y)[x] == 255) ++guided[size_t(label)];
        if (y >= h - 8) bottom[size_t(label)] = true;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int label = c.mLabels.at<int>(y, x);
        if (label == 0) continue;
        const int size = c.mStats.at<int>(label, cv::CC_STAT_AREA);
        const bool backed = 2 * guided[size_t(label)] >= size;
        if (foreground && !backed && (size < w * h / 58 || !bottom[size_t(label)])) out.GetWritableRow(y)[x] = 0;
        if (!foreground && backed) out.GetWritableRow(y)[x] = 255;
      }
  }
  return out;
}

class IslandFilterOracleTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

TEST_P(IslandFilterOracleTest, RandomBlobMattesFollowTheRulesOverOpenCVComponents) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{160, 120}, {640, 480}}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const Image matte = mattetest::BlobMatte(width, height, seed);
      // The guide: another blob matte read hard, so some islands and holes are backed.
      const Image other = mattetest::BlobMatte(width, height, seed + 100);
      Image guide = mattetest::Filled(width, height, 0);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) guide.GetWritableRow(int(y))[x] = other.GetRow(int(y))[x] > 114 ? 255 : 0;
      for (const Image* g : {static_cast<const Image*>(nullptr), static_cast<const Image*>(&guide)}) {
        Image work = mattetest::Copy(matte);
        ASSERT_TRUE(RunIslandFilter(ImageView<vekA>::Writable(work), g));
        EXPECT_TRUE(mattetest::SameBytes(work, Reference(matte, g)))
            << width << "x" << height << " seed " << seed << (g ? " guided" : " unguided");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, IslandFilterOracleTest, ::testing::Values(1u, 8u));

}  // namespace
}  // namespace vek::gfx
