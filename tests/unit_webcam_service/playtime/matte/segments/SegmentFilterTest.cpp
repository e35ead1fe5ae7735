// The segment graph's filters of a foreground prior on small segmentations the test lays out: the
// cut's four output values, seeds and point constraints, the failures that leave the image as it
// was, and the relaxation and message passing worked out by hand.
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using segmenttest::FixedSegmentation;
using superpixeltest::Settings;

// Weights the test gives per pair of segment indices (the records' order), 0 for the rest.
class PairWeighter : public Weighter {
public:
  PairWeighter(std::vector<SegmentRecord>* inRecords, std::map<std::pair<int, int>, float> inWeights)
      : mRecords(inRecords), mWeights(std::move(inWeights)) {}
  float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const override {
    int a = int(&inA - mRecords->data());
    int b = int(&inB - mRecords->data());
    if (a > b) std::swap(a, b);
    const auto found = mWeights.find({a, b});
    return found == mWeights.end() ? 0.0f : found->second;
  }
  void SetScale(double) override {}

private:
  std::vector<SegmentRecord>* mRecords;
  std::map<std::pair<int, int>, float> mWeights;
};

// Vertical stripes 4 pixels wide and 4 high, one segment each, so segment s touches s - 1 and s + 1.
struct Stripes {
  explicit Stripes(int inCount, const Variant& inSettings = Variant(), std::map<std::pair<int, int>, float> inWeights = {}) {
    segmentation = new FixedSegmentation(4 * inCount, 4, inCount, [](int inX, int) { return inX / 4; });
    weighter = std::make_unique<PairWeighter>(&segmentation->mRecords, std::move(inWeights));
    graph.reset(static_cast<MySegmentGraph*>(CreateSegmentGraph(segmentation, true)));
    graph->SetParams(inSettings);
    graph->SetEdgeWeighter("pairs", weighter.get());
    graph->Segment(ImageView<vekBGR>(), inCount, false);
  }
  // Each stripe's pixels alternate between two values, so its mean is their average.
  Image Prior(const std::vector<std::pair<int, int>>& inValues) const {
    Image image(uint32_t(4 * inValues.size()), 4, PixelFormat_UInt8);
    for (int y = 0; y < 4; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int x = 0; x < int(image.GetWidth()); ++x) {
        const auto& pair = inValues[size_t(x / 4)];
        row[x] = uint8_t((x + y) % 2 ? pair.second : pair.first);
      }
    }
    return image;
  }
  Image Prior(const std::vector<int>& inValues) const {
    std::vector<std::pair<int, int>> pairs;
    for (const int v : inValues) pairs.emplace_back(v, v);
    return Prior(pairs);
  }
  static std::vector<int> Painted(const Image& inImage) {
    std::vector<int> values;
    for (int x = 0; x < int(inImage.GetWidth()); x += 4) {
      for (int y = 0; y < 4; ++y) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(inImage.GetRow(y)[x + k], inImage.GetRow(0)[x]) << "stripe " << x / 4;
      }
      values.push_back(inImage.GetRow(0)[x]);
    }
    return values;
  }

  FixedSegmentation* segmentation;
  std::unique_ptr<PairWeighter> weighter;
  std::unique_ptr<MySegmentGraph> graph;
};

TEST(GraphCut, SidesFollowTheMeansWithoutEdgeCapacities) {
  // No weighter under the name: every edge weight is 0 and each segment goes its own way.
  Stripes stripes(6);
  Image image = stripes.Prior({0, 60, 128, 200, 255, 127});
  ASSERT_TRUE(stripes.graph->GraphCut(image, "none", nullptr, 0));
  EXPECT_EQ(Stripes::Painted(image), (std::vector<int>{0, 64, 192, 192, 255, 64}));

  Image unknown = stripes.Prior({128, 128, 128, 128, 128, 128});
  ASSERT_TRUE(stripes.graph->FilterBySegments(unknown, "none", 3, 20));
  EXPECT_EQ(Stripes::Painted(unknown), (std::vector<int>(6, 192)));
}

TEST(GraphCut, EdgesCarryAWeakSegmentAlong) {
  // Three 16-pixel stripes of a 12 x 4 picture, means 255, 100, 0: d = 76800 / 48 = 1600, so the
  // terminal weights are +127 x 200, -28 x 200 = -5600 and -128 x 200. Segment 1 joins segment 0
  // when the edge between them costs more than its 5600 (plus the edge to segment 2): w x 16 in
  // the plain form, (w + 0.01) x 125000 / 3 in the normalized one (so 416.7 to segment 2 as well).
  struct Case {
    float mWeight;
    bool mNormalized;
    int mExpected;
  };
  for (const Case c : {Case{0.0f, false, 64}, Case{300.0f, false, 64}, Case{400.0f, false, 192}, Case{0.0f, true, 64},
                       Case{0.2f, true, 192}}) {
    SCOPED_TRACE(::testing::Message() << c.mWeight << (c.mNormalized ? " normalized" : ""));
    Stripes stripes(3, Settings({{"segmentXYNormalized", c.mNormalized}}), {{{0, 1}, c.mWeight}});
    Image image = stripes.Prior({255, 100, 0});
    ASSERT_TRUE(stripes.graph->GraphCut(image, "pairs", nullptr, 0));
    EXPECT_EQ(Stripes::Painted(image), (std::vector<int>{255, c.mExpected, 0}));
  }
}

TEST(GraphCut, SeedsAndPointsDecideTheirSegments) {
  Variant points(Variant::kArray);
  Variant point(Variant::kStringMap);
  point["x"] = 0.7;  // pixel 14 of 20: segment 3
  point["y"] = 0.5;
  point["val"] = 0;
  points[0] = point;
  point["x"] = 2.0;  // outside
  point["val"] = 1;
  points[1] = point;
  Stripes stripes(5, Settings({{"points", points}}));
  Image image = stripes.Prior({0, 0, 200, 200, 128});
  const SegmentSeed seeds[] = {
      {1, 1, 0, true},    // segment 0 to the foreground
      {2, 2, 0, false},   // a second seed on segment 0 changes nothing
      {20, 0, 0, true},   // outside
      {-1, 0, 0, true},   // outside
      {9, 3, 7, false},   // segment 2 to the background
  };
  ASSERT_TRUE(stripes.graph->GraphCut(image, "none", seeds, 5));
  EXPECT_EQ(Stripes::Painted(image), (std::vector<int>{255, 0, 0, 0, 192}));
}

using filtertest::Bytes;

TEST(GraphCut, InputsItCannotUseLeaveTheImage) {
  // One segment: no edges, no weights.
  Stripes single(1);
  Image image = single.Prior(std::vector<std::pair<int, int>>{{10, 90}});
  const std::vector<uint8_t> before = Bytes(image);
  EXPECT_FALSE(single.graph->GraphCut(image, "pairs", nullptr, 0));
  EXPECT_EQ(Bytes(image), before);
  // The filters then know nothing: all unknown.
  EXPECT_TRUE(single.graph->FilterNeighbourhood(image, "pairs", 3, false, nullptr, 0));
  EXPECT_EQ(Bytes(image), std::vector<uint8_t>(16, 128));

  // An image of another size or pixel size.
  Stripes stripes(3);
  Image wrongSize(8, 4, PixelFormat_UInt8);
  Image wrongFormat(12, 4, PixelFormat_RGB);
  for (Image* wrong : {&wrongSize, &wrongFormat}) {
    EXPECT_FALSE(stripes.graph->GraphCut(*wrong, "none", nullptr, 0));
    EXPECT_FALSE(stripes.graph->FilterBySegments(*wrong, "none", 0, 1));
    EXPECT_FALSE(stripes.graph->FilterNeighbourhood(*wrong, "none", 1, true, nullptr, 0));
  }
}

TEST(FilterBySegments, ModeZeroPaintsTruncatedMeans) {
  Stripes stripes(3);
  Image image = stripes.Prior({{10, 13}, {0, 255}, {254, 255}});
  ASSERT_TRUE(stripes.graph->FilterBySegments(image, "none", 0, 5));
  EXPECT_EQ(Stripes::Painted(image), (std::vector<int>{11, 127, 254}));
}

// A chain 0 - 1 - 2 with weights 1 and 3 and means 40, 100, 200.
TEST(FilterNeighbourhood, RelaxationStepsByHand) {
  struct Case {
    int mPasses;
    double mHard;
    std::vector<int> mExpected;
  };
  const Case cases[] = {
      // Half way to the weighted neighbour mean: 40 + (100 - 40) / 2, 100 + (160 - 100) / 2,
      // 200 + (100 - 200) / 2; no drift in pass 0.
      {1, 1.0, {70, 130, 150}},
      // Then 70 + (130 - 70) / 2 - 1, 130 + (130 - 130) / 2 + 1, 150 + (130 - 150) / 2 + 1.
      {2, 1.0, {99, 131, 141}},
      // The stretch replaces the drift on the last pass: (f - 128) x 2 + 128.
      {1, 2.0, {12, 132, 172}},
      {2, 4.0, {16, 136, 176}},
      {1, 8.0, {0, 144, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mPasses << " passes, stretch " << c.mHard);
    Stripes stripes(3, Settings({{"segHardFilter", c.mHard}}), {{{0, 1}, 1.0f}, {{1, 2}, 3.0f}});
    Image image = stripes.Prior({40, 100, 200});
    ASSERT_TRUE(stripes.graph->FilterBySegments(image, "pairs", 1, c.mPasses));
    EXPECT_EQ(Stripes::Painted(image), c.mExpected);
  }
}

TEST(FilterNeighbourhood, SettledAndSeededSegmentsKeepTheirValues) {
  // A chain 0 - 1 - 2 - 3 - 4 of weights 1, 1, 1 and 0; means 0, 0, 100, 30, 140; segment 3 seeded
  // to the foreground (255). By the rules, pass by pass:
  //   pass 0: 0, 25, 113.75, 255, 140
  //   pass 1: 0 (settled), 40.9375 - 1, 126.875 - 1, 255, 141 (zero weights: drift only)
  //   pass 2: 0, 51.4375 - 2, 136.671875 + 2, 255, 143
  Stripes stripes(5, Variant(), {{{0, 1}, 1.0f}, {{1, 2}, 1.0f}, {{2, 3}, 1.0f}});
  Image image = stripes.Prior({0, 0, 100, 30, 140});
  const SegmentSeed seeds[] = {{13, 2, 0, true}, {14, 1, 0, false}};
  ASSERT_TRUE(stripes.graph->FilterNeighbourhood(image, "pairs", 3, false, seeds, 2));
  EXPECT_EQ(Stripes::Painted(image), (std::vector<int>{0, 49, 138, 255, 143}));
}

TEST(FilterNeighbourhood, OneBeliefPassThresholdsThePrior) {
  struct Case {
    double mHard;
    std::vector<int> mExpected;
  };
  // Means 25, 27.5, 100.5, 228.5, 230: below 0.1 x 255 goes to 0, above 0.9 x 255 to 255, the rest
  // stays; with the stretch 2: (2 q - 0.5) x 255.
  for (const Case& c : {Case{1.0, {0, 27, 100, 228, 255}}, Case{2.0, {0, 0, 73, 255, 255}}}) {
    SCOPED_TRACE(c.mHard);
    Stripes stripes(5, Settings({{"segHardFilter", c.mHard}}), {{{0, 1}, 1.0f}, {{1, 2}, 1.0f}, {{2, 3}, 1.0f}, {{3, 4}, 1.0f}});
    Image image = stripes.Prior({{25, 25}, {27, 28}, {100, 101}, {228, 229}, {230, 230}});
    ASSERT_TRUE(stripes.graph->FilterBySegments(image, "pairs", 2, 1));
    EXPECT_EQ(Stripes::Painted(image), c.mExpected);
  }
}

// The filters keep their scratch (means, seeds, messages) in the graph from call to call: a run of
// calls that change the mode, the passes, the seeds and the values gives each time what a new
// graph gives.
TEST(FilterNeighbourhood, KeptScratchMatchesANewGraphCallAfterCall) {
  const std::map<std::pair<int, int>, float> weights = {{{0, 1}, 1.0f}, {{1, 2}, 3.0f}, {{2, 3}, 0.5f}, {{3, 4}, 2.0f}};
  struct Call {
    std::vector<int> values;
    int mode;  // 0: means, 1: relaxation, 2: belief; with seeds, FilterNeighbourhood itself
    int passes;
    std::vector<SegmentSeed> seeds;
  };
  const Call calls[] = {
      {{40, 100, 200, 30, 140}, 2, 6, {}},
      {{0, 0, 100, 30, 140}, 1, 3, {{13, 2, 0, true}}},
      {{90, 120, 160, 10, 250}, 1, 4, {}},
      {{25, 27, 100, 228, 230}, 2, 1, {}},
      {{200, 10, 128, 128, 60}, 2, 5, {{1, 1, 0, false}, {17, 3, 0, true}}},
      {{40, 100, 200, 30, 140}, 0, 1, {}},
      {{40, 100, 200, 30, 140}, 2, 6, {}},
  };
  Stripes kept(5, Variant(), weights);
  for (const Call& c : calls) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.passes << " passes, " << c.seeds.size() << " seeds");
    auto run = [&c](Stripes& ioStripes) {
      Image image = ioStripes.Prior(c.values);
      if (c.seeds.empty())
        EXPECT_TRUE(ioStripes.graph->FilterBySegments(image, "pairs", c.mode, c.passes));
      else
        EXPECT_TRUE(ioStripes.graph->FilterNeighbourhood(image, "pairs", c.passes, c.mode == 2, c.seeds.data(),
                                                         int(c.seeds.size())));
      return Stripes::Painted(image);
    };
    Stripes fresh(5, Variant(), weights);
    EXPECT_EQ(run(kept), run(fresh));
  }
}

}  // namespace
}  // namespace vek::gfx
