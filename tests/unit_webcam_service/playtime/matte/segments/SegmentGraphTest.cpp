// The segment graph over a segmentation whose labels and records the test sets: the three
// neighbourhood builds, the lazy named weights, the edge image and the debug picture; then over a
// real SLIC segmentation, the edges against a scan of every adjacent pair.
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

namespace vek::gfx {
namespace {

using superpixeltest::Colour;
using superpixeltest::Settings;
using Rows = std::vector<std::vector<int>>;

// Hands out the labels it was given; its debug picture is a flat grey.
class FixedSegmentation : public Segmentation {
public:
  FixedSegmentation(const Rows& inLabels, int inCount) : mLabels(superpixeltest::MakeLabels(inLabels)) {
    mRecords.resize(size_t(inCount), SegmentRecord{});
    for (int s = 0; s < inCount; ++s) {
      mRecords[size_t(s)].mX = s;  // the test weighter reads the index from here
      mPointers.push_back(&mRecords[size_t(s)]);
    }
  }
  void Segment(const ImageView<vekBGR>&, int, bool) override { ++mSegmentCalls; }
  void SetParams(const Variant&) override {}
  int GetSegmentCount() override { return int(mRecords.size()); }
  LabelView& GetLabelView(LabelView& outView) override {
    outView = LabelView(mLabels);
    return outView;
  }
  Image& GetLabelImage(Image& outImage) override {
    outImage = mLabels;
    return outImage;
  }
  SegmentRecord** GetSegments() override { return mPointers.empty() ? nullptr : mPointers.data(); }
  void DrawDebug(Image& ioImage) override {
    ioImage.Allocate(mLabels.GetWidth(), mLabels.GetHeight(), PixelFormat_RGB);
    for (uint32_t y = 0; y < mLabels.GetHeight(); ++y) std::memset(ioImage.GetWritableRow(int(y)), 100, 3 * mLabels.GetWidth());
  }

  Image mLabels;
  std::vector<SegmentRecord> mRecords;
  std::vector<SegmentRecord*> mPointers;
  int mSegmentCalls = 0;
};

// Weight 0.25 x (a + b) of the two segment indices, counting its calls.
class IndexWeighter : public Weighter {
public:
  float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const override {
    ++mCalls;
    return 0.25f * float(inA.mX + inB.mX);
  }
  void SetScale(double) override {}
  mutable int mCalls = 0;
};

struct Graph {
  Graph(const Rows& inLabels, int inCount, const Variant& inSettings = Variant()) {
    segmentation = new FixedSegmentation(inLabels, inCount);
    graph.reset(static_cast<MySegmentGraph*>(CreateSegmentGraph(segmentation, true)));
    graph->SetParams(inSettings);
    graph->Segment(ImageView<vekBGR>(), 1, false);
  }
  std::vector<std::pair<int, int>> Edges() const {
    std::vector<std::pair<int, int>> edges;
    for (int e = 0; e < graph->GetEdgeCount(); ++e) edges.emplace_back(graph->GetEdges()[e].mA, graph->GetEdges()[e].mB);
    return edges;
  }
  // Segment s's neighbours as (neighbour, edge) pairs.
  std::vector<std::pair<int, int>> Neighbours(int inSegment) const {
    std::vector<std::pair<int, int>> list;
    for (const SegmentNeighbour& n : graph->GetNeighbours()[size_t(inSegment)]) list.emplace_back(n.mNeighbour, n.mEdge);
    return list;
  }

  FixedSegmentation* segmentation;
  std::unique_ptr<MySegmentGraph> graph;
};

using Pairs = std::vector<std::pair<int, int>>;

TEST(SegmentGraph, AdjacentSegmentsMakeOneEdgeEach) {
  const struct {
    const char* mName;
    Rows mLabels;
    Pairs mEdges;
  } cases[] = {
      // One row: horizontal edges only, stored as (pixel's segment, left neighbour's).
      {"row", {{0, 1, 2}}, {{1, 0}, {2, 1}}},
      // One column: vertical edges only.
      {"column", {{0}, {1}, {2}}, {{1, 0}, {2, 1}}},
      // Two segments touching all along: one edge.
      {"long border", {{0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}}, {{1, 0}}},
      // Scan order: (1, 0) in row 0, then (2, 0) at the start of row 1, then (1, 2).
      {"scan order", {{0, 0, 1}, {2, 2, 1}}, {{1, 0}, {2, 0}, {1, 2}}},
  };
  for (const auto& c : cases) {
    Graph g(c.mLabels, 3);
    EXPECT_EQ(g.Edges(), c.mEdges) << c.mName;
    for (int e = 0; e < g.graph->GetEdgeCount(); ++e) {
      const SegmentEdge edge = g.graph->GetEdges()[e];
      EXPECT_EQ(g.graph->FindEdge(edge.mA, edge.mB), e) << c.mName;
      EXPECT_EQ(g.graph->FindEdge(edge.mB, edge.mA), e) << c.mName;
    }
  }
  Graph single({{0, 0}, {0, 0}}, 1);
  EXPECT_EQ(single.graph->GetEdgeCount(), 0);
  EXPECT_EQ(single.graph->GetEdges(), nullptr);
  EXPECT_EQ(single.graph->FindEdge(0, 1), -1);
}

TEST(SegmentGraph, AllPairsAreEdgesWithTheAllRange) {
  Graph g({{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 4, 4}}, 5, Settings({{"segWeightRange", "all"}}));
  ASSERT_EQ(g.graph->GetEdgeCount(), 10);
  Pairs expected;
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) expected.emplace_back(i, j);
  }
  EXPECT_EQ(g.Edges(), expected);
  // Segments 0 and 4 do not touch, yet are neighbours; lists stay sorted.
  EXPECT_EQ(g.Neighbours(4), (Pairs{{0, 3}, {1, 6}, {2, 8}, {3, 9}}));
}

// A chain 0-1-2: the two adjacent edges, plus (0, 2) listed only by 0 and (2, 0) listed only by 2.
TEST(SegmentGraph, SecondOrderNeighboursAddOneEdgeOnEachSide) {
  Graph g({{0, 1, 2}}, 3, Settings({{"segWeightRange", "2dos"}}));
  EXPECT_EQ(g.Edges(), (Pairs{{1, 0}, {2, 1}, {0, 2}, {2, 0}}));
  EXPECT_EQ(g.Neighbours(0), (Pairs{{1, 0}, {2, 2}}));
  EXPECT_EQ(g.Neighbours(1), (Pairs{{0, 0}, {2, 1}}));
  EXPECT_EQ(g.Neighbours(2), (Pairs{{0, 3}, {1, 1}}));
}

TEST(SegmentGraph, SettingsAreReadWithTheirDefaults) {
  Graph plain({{0}}, 1);
  EXPECT_EQ(plain.graph->GetNeighbourhoodMode(), Neighbourhood_Adjacent);
  EXPECT_EQ(plain.graph->GetHardFilter(), 1.0);
  EXPECT_FALSE(plain.graph->IsNormalized());
  EXPECT_TRUE(plain.graph->GetPoints().empty());

  Variant points(Variant::kArray);
  Variant first(Variant::kStringMap);
  first["x"] = 0.25;
  first["y"] = 0.5;
  first["val"] = 1;
  points[0] = first;
  points[1] = Variant(Variant::kStringMap);
  Graph set({{0}}, 1, Settings({{"segWeightRange", "All"}, {"segHardFilter", 2.5}, {"segmentXYNormalized", true},
                                 {"points", points}}));
  EXPECT_EQ(set.graph->GetNeighbourhoodMode(), Neighbourhood_Adjacent);
  EXPECT_EQ(set.graph->GetHardFilter(), 2.5);
  EXPECT_TRUE(set.graph->IsNormalized());
  ASSERT_EQ(set.graph->GetPoints().size(), 2u);
  EXPECT_EQ(set.graph->GetPoints()[0].mX, 0.25);
  EXPECT_EQ(set.graph->GetPoints()[0].mY, 0.5);
  EXPECT_EQ(set.graph->GetPoints()[0].mVal, 1);
  EXPECT_EQ(set.graph->GetPoints()[1].mX, 0.0);
  EXPECT_EQ(set.graph->GetPoints()[1].mVal, 0);
}

TEST(SegmentGraph, NamedWeightsAreComputedOnceAFrame) {
  IndexWeighter weighter;
  Graph g({{0, 0, 1}, {2, 2, 1}}, 3);
  g.graph->SetEdgeWeighter("filter", &weighter);
  // Nothing filled yet, and a name without a weighter gives zeros.
  EXPECT_EQ(g.graph->GetEdgeWeights("filter", false), nullptr);
  const float* none = g.graph->GetEdgeWeights("nobody", true);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], 0.0f);
  EXPECT_EQ(none[2], 0.0f);

  const float* weights = g.graph->GetEdgeWeights("filter", true);
  ASSERT_NE(weights, nullptr);
  // Edges (1, 0), (2, 0), (1, 2).
  EXPECT_EQ(weights[0], 0.25f);
  EXPECT_EQ(weights[1], 0.5f);
  EXPECT_EQ(weights[2], 0.75f);
  EXPECT_EQ(weighter.mCalls, 3);
  EXPECT_EQ(g.graph->GetEdgeWeights("filter", true), weights);
  EXPECT_EQ(weighter.mCalls, 3);

  float* copy = g.graph->CopyEdgeWeights("filter", "edgemodified");
  ASSERT_NE(copy, nullptr);
  copy[1] = 0.125f;
  EXPECT_EQ(g.graph->GetEdgeWeights("edgemodified", false), copy);
  EXPECT_EQ(g.graph->GetEdgeWeights("filter", false)[1], 0.5f);

  // The next frame empties every array; weights are computed afresh on request.
  g.graph->Segment(ImageView<vekBGR>(), 1, false);
  EXPECT_EQ(g.segmentation->mSegmentCalls, 2);
  EXPECT_EQ(g.graph->GetEdgeWeights("edgemodified", false), nullptr);
  EXPECT_EQ(g.graph->GetEdgeWeights("filter", false), nullptr);
  EXPECT_NE(g.graph->GetEdgeWeights("filter", true), nullptr);
  EXPECT_EQ(weighter.mCalls, 6);

  // Without edges there is nothing to hand out.
  Graph single({{0}}, 1);
  single.graph->SetEdgeWeighter("filter", &weighter);
  EXPECT_EQ(single.graph->GetEdgeWeights("filter", true), nullptr);
  EXPECT_EQ(single.graph->CopyEdgeWeights("filter", "edgemodified"), nullptr);
}

// Weights chosen per edge by the sum of its segment indices.
class TableWeighter : public Weighter {
public:
  explicit TableWeighter(std::vector<float> inWeights) : mWeights(std::move(inWeights)) {}
  float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const override {
    return mWeights[size_t(inA.mX + inB.mX)];
  }
  void SetScale(double) override {}
  std::vector<float> mWeights;
};

std::vector<std::vector<int>> Bytes(const Image& inImage) {
  std::vector<std::vector<int>> rows(inImage.GetHeight());
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    for (uint32_t x = 0; x < inImage.GetWidth() * uint32_t(inImage.GetBytesPerPixel()); ++x) rows[y].push_back(row[x]);
  }
  return rows;
}

// Boundaries show clamp(trunc(255 - 255 w), 0, 255), every row's first byte 1. Edges (1, 0), (2, 0)
// and (1, 2) of the labels below have index sums 1, 2 and 3.
TEST(SegmentGraph, TheEdgeImageShowsBoundaryStrengths) {
  const struct {
    std::vector<float> mWeights;
    Rows mExpected;
  } cases[] = {
      {{0, 0.25f, 0.5f, 0.75f}, {{1, 0, 191}, {1, 127, 63}}},
      // Out of range both ways, and a weight just below 1.
      {{0, 1.5f, -1.0f, 0.999f}, {{1, 0, 0}, {1, 255, 0}}},
      {{0, 0.0f, 1.0f, 0.001f}, {{1, 0, 255}, {1, 0, 254}}},
  };
  for (const auto& c : cases) {
    TableWeighter weighter(c.mWeights);
    Graph g({{0, 0, 1}, {2, 2, 1}}, 3);
    g.graph->SetEdgeWeighter("filter", &weighter);
    Image out(3, 2, PixelFormat_UInt8);
    out.Clear();
    g.graph->DrawEdgeImage(ImageView<vekA>::Writable(out), "filter");
    EXPECT_EQ(Bytes(out), c.mExpected);
  }
  // Another size is left alone.
  TableWeighter weighter({0, 0, 0, 0});
  Graph g({{0, 0, 1}, {2, 2, 1}}, 3);
  g.graph->SetEdgeWeighter("filter", &weighter);
  Image other(4, 2, PixelFormat_UInt8);
  other.Clear();
  g.graph->DrawEdgeImage(ImageView<vekA>::Writable(other), "filter");
  EXPECT_EQ(Bytes(other), (Rows{{0, 0, 0, 0}, {0, 0, 0, 0}}));
}

// Labels {0 0 1; 0 0 1} with the one edge (1, 0) at weight 0.5 (t = 127), centres at (0, 0) and
// (2, 1). "seg weights" lightens every byte to b / 2 + 128 (grey 100 -> 178) and shades the boundary
// column to 178 - (127 x 178 >> 8) = 90; "torso logic" keeps the picture already there (grey 40 ->
// 40 - (127 x 40 >> 8) = 21, or the segmentation's 100 -> 51 when there is none); other views show
// the segmentation's own picture with the centres.
TEST(SegmentGraph, TheDebugPictureShadesBoundariesByWeight) {
  TableWeighter weighter({0, 0.5f});
  const auto grey = [](int v) { return std::vector<int>{v, v, v}; };
  const auto row = [](std::vector<int> a, std::vector<int> b, std::vector<int> c) {
    std::vector<int> r = a;
    r.insert(r.end(), b.begin(), b.end());
    r.insert(r.end(), c.begin(), c.end());
    return r;
  };
  const std::vector<int> red{255, 0, 0};
  const struct {
    const char* mView;
    int mStart;  // grey of a picture already there, 0 for none
    Rows mExpected;
  } cases[] = {
      {"seg weights", 0, {row(red, grey(178), grey(90)), row(grey(178), grey(178), red)}},
      {"torso logic", 40, {row(red, grey(40), grey(21)), row(grey(40), grey(40), red)}},
      {"torso logic", 0, {row(red, grey(100), grey(51)), row(grey(100), grey(100), red)}},
      {"seg index", 40, {row(red, grey(100), grey(100)), row(grey(100), grey(100), red)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mView) + " " + std::to_string(c.mStart));
    Graph g({{0, 0, 1}, {0, 0, 1}}, 2, Settings({{"bgDebug", c.mView}}));
    g.segmentation->mRecords[1].mX = 1;
    g.graph->SetEdgeWeighter("filter", &weighter);
    // Centres (0, 0) and (2, 1); the weighter reads the index from mX, so it is set after the
    // weights are made.
    ASSERT_NE(g.graph->GetEdgeWeights("filter", true), nullptr);
    g.segmentation->mRecords[1].mX = 2;
    g.segmentation->mRecords[1].mY = 1;
    Image picture;
    if (c.mStart) {
      picture = Image(3, 2, PixelFormat_RGB);
      for (int y = 0; y < 2; ++y) std::memset(picture.GetWritableRow(y), c.mStart, 9);
    }
    g.graph->DrawDebug(picture);
    EXPECT_EQ(Bytes(picture), c.mExpected);
  }
  // An edited copy under "edgemodified" is drawn in place of "filter".
  Graph g({{0, 0, 1}, {0, 0, 1}}, 2, Settings({{"bgDebug", "seg weights"}}));
  g.graph->SetEdgeWeighter("filter", &weighter);
  g.segmentation->mRecords[1].mX = 1;
  g.graph->CopyEdgeWeights("filter", "edgemodified")[0] = 0.0f;
  Image picture;
  g.graph->DrawDebug(picture);
  EXPECT_EQ(Bytes(picture)[0][6], 0);
  EXPECT_EQ(Bytes(picture)[0][7], 50);
  EXPECT_EQ(Bytes(picture)[0][8], 0);
}

// Over SLIC: every pair of 4-adjacent labels is exactly one edge, listed by both segments in sorted
// neighbour arrays without repeats.
TEST(SegmentGraph, EdgesOfASLICSegmentationMatchAScanOfAdjacentLabels) {
  const Image image = superpixeltest::MakeRGB(160, 120, [](int x, int y) {
    return Colour{uint8_t((x * 7 + y * 3) % 256), uint8_t((x * x + y) % 200), uint8_t(y * 2)};
  });
  for (const char* connect : {"any", "4nn"}) {
    SCOPED_TRACE(connect);
    std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(160, 120), true));
    graph->SetParams(Settings({{"superConnect", connect}}));
    graph->Segment(ImageView<vekBGR>(image), 150, false);
    const std::vector<int> labels = superpixeltest::LabelsOf(*graph);
    std::set<std::pair<int, int>> pairs;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int c = labels[size_t(y * 160 + x)];
        if (x > 0 && labels[size_t(y * 160 + x - 1)] != c) pairs.emplace(std::min(c, labels[size_t(y * 160 + x - 1)]), std::max(c, labels[size_t(y * 160 + x - 1)]));
        if (y > 0 && labels[size_t((y - 1) * 160 + x)] != c) pairs.emplace(std::min(c, labels[size_t((y - 1) * 160 + x)]), std::max(c, labels[size_t((y - 1) * 160 + x)]));
      }
    }
    std::set<std::pair<int, int>> edges;
    for (int e = 0; e < graph->GetEdgeCount(); ++e) {
      const SegmentEdge edge = graph->GetEdges()[e];
      EXPECT_TRUE(edges.emplace(std::min(edge.mA, edge.mB), std::max(edge.mA, edge.mB)).second) << "repeated edge " << e;
    }
    EXPECT_EQ(edges, pairs);
    const SegmentNeighbours& neighbours = graph->GetNeighbours();
    ASSERT_EQ(int(neighbours.size()), graph->GetSegmentCount());
    size_t listed = 0;
    for (size_t s = 0; s < neighbours.size(); ++s) {
      for (size_t k = 0; k < neighbours[s].size(); ++k) {
        const SegmentNeighbour& n = neighbours[s][k];
        if (k > 0) {
          EXPECT_LT(neighbours[s][k - 1].mNeighbour, n.mNeighbour);
        }
        const SegmentEdge edge = graph->GetEdges()[n.mEdge];
        EXPECT_TRUE((edge.mA == int(s) && edge.mB == n.mNeighbour) || (edge.mB == int(s) && edge.mA == n.mNeighbour));
        ++listed;
      }
    }
    EXPECT_EQ(listed, 2 * pairs.size());
  }
}

}  // namespace
}  // namespace vek::gfx
