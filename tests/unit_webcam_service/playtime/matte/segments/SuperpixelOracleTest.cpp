// SLIC and the segment graph on real photos at the engine's sizes: the records agree with the
// label image, "4nn" leaves every label one 4-connected region (OpenCV's connected components per
// label as the oracle), and the graph's edges are the adjacent label pairs.
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

Image LoadScaled(const std::filesystem::path& inPath, int inWidth, int inHeight) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image photo = DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
  if (!photo.IsValid()) return Image();
  const cv::Mat source(int(photo.GetHeight()), int(photo.GetWidth()), CV_8UC3, const_cast<uint8_t*>(photo.GetPixels()),
                       size_t(photo.GetStride()));
  Image scaled(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  cv::Mat target(inHeight, inWidth, CV_8UC3, scaled.GetWritablePixels(), size_t(scaled.GetStride()));
  cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
  return scaled;
}

struct PhotoCase {
  std::string_view mPhoto;
  int mWidth;
  int mHeight;
};

class SuperpixelPhotos : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(SuperpixelPhotos, LabelsRecordsAndEdgesAgree) {
  const PhotoCase& c = GetParam();
  VEK_REQUIRE_TEST_DATA(path, c.mPhoto);
  const Image image = LoadScaled(path, c.mWidth, c.mHeight);
  ASSERT_TRUE(image.IsValid());
  const int pixels = c.mWidth * c.mHeight;
  for (const char* connect : {"any", "4nn"}) {
    SCOPED_TRACE(connect);
    const bool connected = std::string(connect) == "4nn";
    std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(c.mWidth, c.mHeight), true));
    ASSERT_TRUE(graph);
    graph->SetParams(superpixeltest::Settings({{"superConnect", connect}}));
    // From scratch, then two frames of a continuing stream.
    for (int frame = 0; frame < 3; ++frame) {
      graph->Segment(ImageView<vekBGR>(image), 1000, frame > 0);
      ASSERT_EQ(graph->GetSegmentCount(), 1000);
      // Every pixel lies in some segment's window, so the clustering's records match the labels too.
      superpixeltest::ExpectConsistent(*graph, image, true);
    }

    LabelView view;
    graph->GetLabelView(view);
    const cv::Mat labels(c.mHeight, c.mWidth, CV_16UC1, view.GetPixels(), size_t(view.GetStride()));
    std::vector<int> area(1000, 0);
    for (int y = 0; y < c.mHeight; ++y) {
      for (int x = 0; x < c.mWidth; ++x) area[labels.at<uint16_t>(y, x)] += 1;
    }
    if (connected) {
      int used = 0;
      for (int label = 0; label < 1000; ++label) {
        if (area[size_t(label)] == 0) continue;
        ++used;
        cv::Mat mask = labels == label;
        cv::Mat components;
        // Background plus one region.
        EXPECT_EQ(cv::connectedComponents(mask, components, 4), 2) << "label " << label;
      }
      EXPECT_GT(used, 900);
    }

    std::set<std::pair<int, int>> pairs;
    for (int y = 0; y < c.mHeight; ++y) {
      for (int x = 0; x < c.mWidth; ++x) {
        const int here = labels.at<uint16_t>(y, x);
        if (x > 0 && labels.at<uint16_t>(y, x - 1) != here) {
          pairs.emplace(std::min<int>(here, labels.at<uint16_t>(y, x - 1)), std::max<int>(here, labels.at<uint16_t>(y, x - 1)));
        }
        if (y > 0 && labels.at<uint16_t>(y - 1, x) != here) {
          pairs.emplace(std::min<int>(here, labels.at<uint16_t>(y - 1, x)), std::max<int>(here, labels.at<uint16_t>(y - 1, x)));
        }
      }
    }
    std::set<std::pair<int, int>> edges;
    for (int e = 0; e < graph->GetEdgeCount(); ++e) {
      const SegmentEdge edge = graph->GetEdges()[e];
      edges.emplace(std::min(edge.mA, edge.mB), std::max(edge.mA, edge.mB));
    }
    EXPECT_EQ(size_t(graph->GetEdgeCount()), edges.size());
    EXPECT_EQ(edges, pairs);
    EXPECT_LT(*std::max_element(area.begin(), area.end()), 6 * pixels / 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Photos, SuperpixelPhotos,
                         ::testing::Values(PhotoCase{vek::testing::data::kCoffee, 320, 240},
                                           PhotoCase{vek::testing::data::kCoffee, 640, 480},
                                           PhotoCase{vek::testing::data::kAstronaut, 320, 240},
                                           PhotoCase{vek::testing::data::kAstronaut, 640, 480}),
                         [](const ::testing::TestParamInfo<PhotoCase>& inInfo) {
                           return std::string(inInfo.param.mPhoto == vek::testing::data::kCoffee ? "Coffee" : "Astronaut") +
                                  std::to_string(inInfo.param.mWidth);
                         });

}  // namespace
}  // namespace vek::gfx
