// Fitting the torso model: the shape cost on hand-built cell images against its formula, the start
// candidates, the random moves and the search's choices, the publish-or-test rule, and whole fits
// of a made head-and-shoulders video.
#include "tests/support/HeldPool.h"
#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"

#include "vek/Random.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

Variant Settings(const std::vector<std::pair<std::string, Variant>>& inPairs) {
  Variant map;
  map["none"] = 0;
  for (const auto& [key, value] : inPairs) map[key] = value;
  return map;
}


template <class M>
Image ShapeMask(const TorsoImpl<M>& inTorso, int inWidth, int inHeight) {
  SpanList spans;
  inTorso.mModeller.BuildSpans(inTorso.mBestModel, inWidth, inHeight, spans);
  Image mask(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = mask.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) row[x] = x >= spans[size_t(y)].mLeft && x < spans[size_t(y)].mRight ? 255 : 0;
  }
  return mask;
}

// A 4 x 4 frame of four colour cells, counted as the refinement pass counts a frame:
//   0 0 1 1
//   0 0 1 1
//   2 2 1 1
//   2 2 3 3
constexpr uint16_t kCells[4][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {2, 2, 1, 1}, {2, 2, 3, 3}};

void SetCellFrame(TorsoImpl<TorsoModeller>& ioTorso) {
  ioTorso.mLabelImage = Image(4, 4, PixelFormat_UInt16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<uint16_t*>(ioTorso.mLabelImage.GetWritableRow(y))[x] = kCells[y][x];
  ioTorso.mLabelView = ImageView<uint16_t>::Writable(ioTorso.mLabelImage);
  ioTorso.mWidth = ioTorso.mHeight = 4;
  std::fill_n(ioTorso.mFrameCounts.mCounts, ioTorso.mFrameCounts.mSize, 0);
  for (const auto& row : kCells)
    for (uint16_t c : row) ++ioTorso.mFrameCounts.mCounts[c];
  ioTorso.mFrameCounts.mTotal = 16;
  ioTorso.PrepareShapeCost();
}

SpanList Spans(std::initializer_list<TorsoSpan> inRows) { return SpanList(inRows); }

// Per-row prefix sums of a float (template) or int (depth) cost, 5 columns a row.
template <class T, int kFormat>
Image RowSums(const T (&inPixels)[4]) {
  Image sums(5, 4, kFormat);
  for (int y = 0; y < 4; ++y) {
    T* row = reinterpret_cast<T*>(sums.GetWritableRow(y));
    row[0] = 0;
    for (int x = 0; x < 4; ++x) row[x + 1] = row[x] + inPixels[x];
  }
  return sums;
}

// Three template shifts, -1, 0 and +1, over the same template costs on every row.
void UseTemplate(TorsoImpl<TorsoModeller>& ioTorso, const float (&inCosts)[4]) {
  ioTorso.mTemplateValid = true;
  ioTorso.mTemplateWeight = 0.5;
  ioTorso.mTemplateShiftCount = 3;
  for (int k = 0; k < 3; ++k) ioTorso.mTemplateShifts[k] = k - 1;
  ioTorso.mTemplateRowSums = RowSums<float, PixelFormat_Float32>(inCosts);
}

TEST(TorsoShapeCost, MatchesTheLikelihoodOnHandBuiltCells) {
  const TorsoSpan kEmpty;
  // Rows 0 and 1 over columns 0 and 1: four pixels of cell 0 inside.
  const SpanList square = Spans({{0, 2}, {0, 2}, kEmpty, kEmpty});
  // Row 0 over columns 1 and 2: one pixel each of cells 0 and 1.
  const SpanList pair = Spans({{1, 3}, kEmpty, kEmpty, kEmpty});
  const struct {
    const char* name;
    const SpanList& spans;
    std::function<void(TorsoImpl<TorsoModeller>&)> setUp;
    double cost;
    int shift;
  } cases[] = {
      // nIn log 3 + nOut log nOut + nIn log nIn - sum of i log i + o log o. Every golden of this
      // table and the next comes from torso_shape_cost_goldens.py beside this file.
      {"plain", square, [](TorsoImpl<TorsoModeller>&) {}, 16.531300331160658, -1},
      // Cell 0 may gain no more than its published inside count + 1 (3), cell 2 nothing outside.
      {"published histograms", square,
       [](TorsoImpl<TorsoModeller>& t) {
         t.mKeepHistograms = true;
         const int32_t in[4] = {2, 0, 0, 0}, total[4] = {5, 6, 1, 0};
         std::copy_n(in, 4, t.mPublishedInside.mCounts);
         std::copy_n(total, 4, t.mPublishedTotal.mCounts);
       },
       24.613500426567235, -1},
      // Template costs 1, 2, 4, 8 along each row: shifts -1, 0, +1 sum 3, 6 and 12 (the last
      // clipped at the border); the best takes 0.1 of the weight 0.5 off.
      {"template", pair,
       [](TorsoImpl<TorsoModeller>& t) { UseTemplate(t, {1.0f, 2.0f, 4.0f, 8.0f}); }, 21.655823319295447, 2},
      // Equal sums: the first shift wins.
      {"template tie", pair,
       [](TorsoImpl<TorsoModeller>& t) { UseTemplate(t, {4.0f, 4.0f, 4.0f, 4.0f}); }, 21.85582331929545, 0},
      // Log-odds template: no prior, the best sum times the weight is the bonus.
      {"log-odds template", pair,
       [](TorsoImpl<TorsoModeller>& t) {
         t.SetBackgroundFixedCost(0.0);
         UseTemplate(t, {1.0f, 2.0f, 4.0f, 8.0f});
       },
       14.058598741959226, 2},
      // Depth 10 above neutral per pixel, two pixels, weight 2: 0.4 off.
      {"depth", pair,
       [](TorsoImpl<TorsoModeller>& t) {
         t.mHaveDepthRowSums = true;
         t.mDepthWeight = 2.0;
         t.mDepthRowSums = RowSums<int32_t, PixelFormat_Int32>({10, 10, 10, 10});
       },
       21.85582331929545, -1},
      {"nothing inside", Spans({kEmpty, kEmpty, kEmpty, kEmpty}), [](TorsoImpl<TorsoModeller>&) {}, 1e40, -1},
      {"everything inside", Spans({{0, 4}, {-3, 9}, {0, 4}, {0, 4}}),
       [](TorsoImpl<TorsoModeller>& t) { UseTemplate(t, {1.0f, 2.0f, 4.0f, 8.0f}); }, 1e40, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TorsoImpl<TorsoModeller> torso;
    torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"histoMaxCells", "16"}}));
    ASSERT_EQ(torso.mCellCount, 16);
    SetCellFrame(torso);
    c.setUp(torso);
    CellCounts inside;
    inside.Resize(torso.mCellCount);
    int shift = 99;
    EXPECT_NEAR(torso.EvaluateShapeCost(c.spans, inside, shift), c.cost, 1e-9 * std::fabs(c.cost));
    EXPECT_EQ(shift, c.shift);
  }
}

// Segments of the cell frame, 2 x 2 blocks: 0 top left, 1 top right, 2 bottom left, 3 bottom
// right, centred on rows 0, 1, 3 and 2. Neighbours 0-1, 0-2, 1-3 and 2-3, weighing 0.125, 0.25,
// 0.625 and 0.75 (the sum of the two segments' first colour bytes over 80).
class ColourSumWeighter : public Weighter {
public:
  float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const override {
    return float(inA.mColour[0] + inB.mColour[0]) / 80.0f;
  }
  void SetScale(double) override {}
};

struct SegmentFixture {
  SegmentFixture() {
    auto* segmentation = new segmenttest::FixedSegmentation(4, 4, 4, [](int x, int y) { return (y / 2) * 2 + x / 2; });
    const int centres[4][2] = {{1, 0}, {2, 1}, {0, 3}, {3, 2}};
    for (int i = 0; i < 4; ++i) {
      segmentation->mRecords[size_t(i)].mX = centres[i][0];
      segmentation->mRecords[size_t(i)].mY = centres[i][1];
      segmentation->mRecords[size_t(i)].mColour[0] = mColours[i];
    }
    mGraph.reset(CreateSegmentGraph(segmentation, true));
    mGraph->SetEdgeWeighter("filter", &mWeighter);
    const Image frame = testing::MakeRGB(4, 4, 0, 0, 0);
    mGraph->Segment(ImageView<vekBGR>(frame), 4, false);
  }
  const uint8_t mColours[4] = {0, 10, 20, 40};
  ColourSumWeighter mWeighter;
  std::unique_ptr<SegmentGraph> mGraph;
};

TEST(TorsoShapeCost, SegmentTablesAndTerms) {
  SegmentFixture segments;
  ASSERT_EQ(segments.mGraph->GetEdgeCount(), 4);
  const TorsoSpan kEmpty;
  // Segment 0 and 1 have their centres inside; segment 2's row is empty, segment 3's centre lies
  // right of its row's span.
  const SpanList spans = Spans({{0, 2}, {1, 4}, {0, 1}, kEmpty});
  const struct {
    const char* mode;
    double cost;
  } cases[] = {
      // Pixels counted (cells 0: 3, 1: 2, 2: 1); edges 0-2 and 1-3 cut: (0.25 - 0.5) x 8 +
      // (0.625 - 0.5) x 8 = -1, times 0.5, plus the borders 0.5 x 0.5 x 2 x (4 + 4) = 4.
      {"edges", 28.958641578589443},
      // Whole segments 0 and 1 counted (cells 0: 4, 1: 4), no edge term.
      {"centres", 22.651841920543784},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TorsoImpl<TorsoModeller> torso;
    torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"histoMaxCells", "16"}, {"torsoSegment", c.mode}}));
    SetCellFrame(torso);
    torso.SetSegmentation(segments.mGraph.get());
    torso.BuildSegmentTables();
    ASSERT_TRUE(torso.mSegmentsInUse);
    CellCounts inside;
    inside.Resize(torso.mCellCount);
    int shift = 99;
    EXPECT_NEAR(torso.EvaluateShapeCost(spans, inside, shift), c.cost, 1e-9 * c.cost);
    EXPECT_EQ(shift, -1);
  }

  // The tables: one list per centre row, borders where a segment holds a first or last pixel of a
  // row, each segment's cells in raster order.
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"histoMaxCells", "16"}}));
  SetCellFrame(torso);
  torso.SetSegmentation(segments.mGraph.get());
  torso.BuildSegmentTables();
  ASSERT_EQ(torso.mSegmentRows.size(), 4u);
  const int rowSegment[4] = {0, 1, 3, 2};
  for (int y = 0; y < 4; ++y) {
    ASSERT_EQ(torso.mSegmentRows[size_t(y)].size(), 1u);
    EXPECT_EQ(torso.mSegmentRows[size_t(y)][0].mIndex, rowSegment[y]);
  }
  const int left[4] = {4, 0, 4, 0}, right[4] = {0, 4, 0, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(torso.mSegments[size_t(i)].mLeftBorder, left[i]);
    EXPECT_EQ(torso.mSegments[size_t(i)].mRightBorder, right[i]);
    EXPECT_EQ(torso.mSegments[size_t(i)].mLength, 4);
  }
  const SegmentEntry& last = torso.mSegments[3];
  EXPECT_EQ(std::vector<uint16_t>(last.mCells, last.mCells + 4), (std::vector<uint16_t>{1, 1, 3, 3}));
  // A template value per segment centre raises the weight of edges between segments the template
  // sees alike: g = value x 2000 / (100 x 255) gives 20, 0, 10.04 and 0 here; only edge 1-3 has
  // t = 0, so its weight becomes min(0.625 + exp(0), 1) = 1, in the graph too, and (1 - 0.5) x 8.
  torso.Configure(Settings({{"histoMaxCells", "16"}, {"torsoSegment", "edges"}, {"torsoTemplateEdgeCondition", 100}}));
  ASSERT_GT(torso.mTemplateWeight, 0.0);
  torso.mTemplateImage = Image(4, 4, PixelFormat_UInt8);
  const uint8_t centreValues[4] = {255, 0, 128, 0};
  const int centreAt[4][2] = {{1, 0}, {2, 1}, {0, 3}, {3, 2}};
  for (int i = 0; i < 4; ++i) torso.mTemplateImage.GetWritableRow(centreAt[i][1])[centreAt[i][0]] = centreValues[i];
  torso.BuildSegmentTables();
  const float* filter = segments.mGraph->GetEdgeWeights("filter", false);
  const SegmentEdge* edges = segments.mGraph->GetEdges();
  for (int j = 0; j < 4; ++j) {
    const int a = std::min(edges[j].mA, edges[j].mB), b = std::max(edges[j].mA, edges[j].mB);
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(a, b)));
    const float before = float(segments.mColours[a] + segments.mColours[b]) / 80.0f;
    const float after = a == 1 && b == 3 ? 1.0f : before;
    EXPECT_EQ(filter[j], after);
    EXPECT_FLOAT_EQ(torso.mEdgeWeights[size_t(j)], (after - 0.5f) * 8.0f);
  }

  // One segment is no segmentation.
  segmenttest::FixedSegmentation one(4, 4, 1, [](int, int) { return 0; });
  std::unique_ptr<SegmentGraph> single(CreateSegmentGraph(&one, false));
  torso.SetSegmentation(single.get());
  torso.BuildSegmentTables();
  EXPECT_FALSE(torso.mSegmentsInUse);
}

using testing::MakeTorsoFace;

TEST(TorsoCandidates, TorsoAndRelaxedLists) {
  const struct {
    double dx, dy;
    int count;
  } moves[] = {{0, 0, 3}, {2, 0, 5}, {0, -3, 5}, {2, -3, 7}};
  TorsoModeller modeller;
  modeller.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
  TorsoShape previous;
  modeller.FreshShape(&previous);
  modeller.Clamp(previous, false);
  previous.mHeadX = 83.0;
  previous.mHeadHalfWidth = 12.0;
  TorsoShape out[kTorsoMaxHypotheses];
  for (const auto& m : moves) {
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(m.dx, m.dy)));
    ASSERT_EQ(modeller.Candidates(previous, true, m.dx, m.dy, out), m.count);
    EXPECT_EQ(modeller.mHeadMove, 6.0);  // half the previous head's half-width
    EXPECT_EQ(out[0].mHeadY, 50 - 24 / 4.0);  // fresh
    EXPECT_EQ(out[1].mHeadX, 83.0);
    EXPECT_EQ(out[2].mHeadX, 80.0);
    EXPECT_EQ(out[2].mHeadY, 50 - previous.mHeadHalfHeight / 4);
    if (m.count < 5) continue;
    // The whole shape moves; then the head alone, its shoulders kept on their rows.
    EXPECT_EQ(out[3].mHeadX, 83 + m.dx);
    EXPECT_EQ(out[3].mNeckX, previous.mNeckX + m.dx);
    EXPECT_EQ(out[3].mHeadY, previous.mHeadY + m.dy);
    EXPECT_EQ(out[3].mLeftShoulderTop, previous.mLeftShoulderTop);
    EXPECT_EQ(out[4].mHeadX, 83 + m.dx);
    EXPECT_EQ(out[4].mNeckX, previous.mNeckX);
    EXPECT_EQ(out[4].mHeadY + out[4].mLeftShoulderTop, previous.mHeadY + previous.mLeftShoulderTop);
    EXPECT_EQ(out[4].mRightShoulderTop, out[4].mLeftShoulderTop);
    if (m.count < 7) continue;
    EXPECT_EQ(out[5].mNeckX, previous.mNeckX + m.dx);
    EXPECT_EQ(out[5].mHeadY, previous.mHeadY);
    EXPECT_EQ(out[6].mHeadX, 83.0);
    EXPECT_EQ(out[6].mHeadY + out[6].mRightShoulderTop, previous.mHeadY + previous.mRightShoulderTop);
  }
  // A fresh start: the fresh shape alone, the head free to move a face width.
  EXPECT_EQ(modeller.Candidates(previous, false, 2, -3, out), 1);
  EXPECT_EQ(modeller.mHeadMove, 20.0);
  // A lost face: the previous shape and two nudged a tenth of its half-width aside.
  modeller.mHeadMove = 1.0;
  ASSERT_EQ(modeller.LostFaceCandidates(previous, false, out), 3);
  EXPECT_EQ(modeller.mHeadMove, 20.0);
  EXPECT_EQ(out[1].mHeadX, 83 + 1.2);
  EXPECT_EQ(out[2].mHeadX, 83 - 1.2);
  EXPECT_EQ(modeller.LostFaceCandidates(previous, true, out), 1);

  // The relaxed shape moves its ear points with the head, and its corners too with shoulders.
  for (const char* model : {"Relaxed", "Relaxed Shoulders"}) {
    SCOPED_TRACE(model);
    RelaxedModeller relaxed;
    relaxed.Configure(Settings({{"torsoModel", model}, {"torsoEarMode", "Ear"}}));
    relaxed.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
    RelaxedShape before;
    relaxed.FreshShape(&before);
    relaxed.Clamp(before, false);
    RelaxedShape list[kTorsoMaxHypotheses];
    ASSERT_EQ(relaxed.Candidates(before, true, 2, -3, list), 7);
    EXPECT_EQ(relaxed.mHeadXMax, 10.0);  // tracking: half a face width
    EXPECT_EQ(relaxed.mHeadYRange, 12.0);
    const bool corners = relaxed.mShoulders;
    EXPECT_EQ(list[3].mLeftEarPoint[0], before.mLeftEarPoint[0]);
    EXPECT_EQ(list[3].mLeftEarPoint[1], before.mLeftEarPoint[1] - 3);
    EXPECT_EQ(list[3].mLeftShoulderCorner, before.mLeftShoulderCorner + (corners ? 3 : 0));
    EXPECT_EQ(list[4].mRightEarPoint[0], before.mRightEarPoint[0] + 2);
    EXPECT_EQ(list[4].mNeckX, before.mNeckX);
    EXPECT_EQ(list[5].mRightEarPoint[0], before.mRightEarPoint[0] + 2);
    EXPECT_EQ(list[5].mRightEarPoint[1], before.mRightEarPoint[1]);
    EXPECT_EQ(list[6].mLeftShoulderTop, before.mLeftShoulderTop + 3);
    EXPECT_EQ(list[6].mLeftShoulderCorner, before.mLeftShoulderCorner);
    ASSERT_EQ(relaxed.LostFaceCandidates(before, false, list), 3);
    EXPECT_EQ(relaxed.mHeadXMax, 20.0);  // lost: a whole face width
    EXPECT_EQ(relaxed.mHeadYRange, 24.0);
    EXPECT_FLOAT_EQ(list[1].mLeftEarPoint[0], float(before.mLeftEarPoint[0] + 0.1 * before.mHeadHalfWidth));
    EXPECT_EQ(list[1].mRightEarPoint[0], before.mRightEarPoint[0]);
  }
}

TEST(TorsoCandidates, PointList) {
  PointModeller modeller;
  modeller.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
  PointShape previous;
  modeller.FreshShape(&previous);
  PointShape out[kTorsoMaxHypotheses];
  EXPECT_EQ(modeller.Candidates(previous, true, 0, 0, out), 2);
  EXPECT_EQ(modeller.Candidates(previous, true, 0, 4, out), 4);
  ASSERT_EQ(modeller.Candidates(previous, true, 2, 4, out), 6);
  // Every point; the head and neck points only; across only; down only. The head box stays.
  EXPECT_EQ(out[2].mLeftBottom.mX, previous.mLeftBottom.mX + 2);
  EXPECT_EQ(out[2].mTop.mY, previous.mTop.mY + 4);
  EXPECT_EQ(out[2].mHeadX, previous.mHeadX);
  EXPECT_EQ(out[3].mRightNeck.mY, previous.mRightNeck.mY + 4);
  EXPECT_EQ(out[3].mLeftShoulder.mX, previous.mLeftShoulder.mX);
  EXPECT_EQ(out[4].mRightShoulder.mX, previous.mRightShoulder.mX + 2);
  EXPECT_EQ(out[4].mRightShoulder.mY, previous.mRightShoulder.mY);
  EXPECT_EQ(out[5].mUpperLeft.mX, previous.mUpperLeft.mX);
  EXPECT_EQ(out[5].mUpperLeft.mY, previous.mUpperLeft.mY + 4);
  EXPECT_EQ(modeller.LostFaceCandidates(previous, false, out), 1);
}

TEST(TorsoSearchMoves, MoveTowardsDrawsItsNumbersInOrder) {
  // A step of 0 becomes the product of the first two numbers; the third picks the target.
  const struct {
    double step;
    int draws;
  } cases[] = {{0.5, 1}, {1.0, 1}, {0.0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    SeedRand15(99);
    double u[3];
    for (double& v : u) v = Rand15() / 32767.0;
    const double step = c.draws == 3 ? u[0] * u[1] : c.step;
    const double target = (8.0 - 2.0) * u[c.draws - 1] + 2.0;
    SeedRand15(99);
    EXPECT_DOUBLE_EQ(MoveTowards(20.0, 2.0, 8.0, c.step), 20.0 + (target - 20.0) * step);
  }
  // A point: a range of one value pins the coordinate, the other is clamped into its range.
  SeedRand15(5);
  TorsoPoint point{100.0f, -50.0f};
  MovePointTowards(point, TorsoRange{3.0, 7.0, 3.0, 9.0}, 0.25);
  EXPECT_EQ(point.mX, 3.0f);
  EXPECT_GE(point.mY, 7.0f);
  EXPECT_LE(point.mY, 9.0f);
}

// Which parameter groups a mutation with each choice touched, with a full step.
struct Touched {
  bool head, left, right;
  bool operator==(const Touched&) const = default;
};

TEST(TorsoSearchMoves, TorsoChoicesPickHeadAndShoulders) {
  const Touched expected[7] = {{true, true, true},  {false, false, true}, {true, false, false}, {true, true, true},
                               {true, false, true}, {false, true, false}, {true, false, false}};
  TorsoModeller modeller;
  modeller.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
  modeller.mHeadMove = 5.0;
  TorsoShape start;
  modeller.FreshShape(&start);
  modeller.Clamp(start, false);
  SeedRand15(3);
  for (int c = 0; c < 7; ++c) {
    SCOPED_TRACE(c);
    TorsoShape s = start;
    modeller.Perturb(s, 1.0, c, false);
    const Touched touched{s.mSkullRadius != start.mSkullRadius && s.mHeadHalfWidth != start.mHeadHalfWidth,
                          s.mLeftShoulderWidth != start.mLeftShoulderWidth &&
                              s.mLeftShoulderSlope != start.mLeftShoulderSlope,
                          s.mRightShoulderWidth != start.mRightShoulderWidth &&
                              s.mRightShoulderCorner != start.mRightShoulderCorner};
    EXPECT_EQ(touched, expected[c]);
    EXPECT_EQ(s.mNeckX, s.mHeadX);
    EXPECT_EQ(s.mRightShoulderTop, s.mLeftShoulderTop);
  }
  // With the face respected the head box stays.
  TorsoShape s = start;
  modeller.Perturb(s, 1.0, 2, true);
  EXPECT_EQ(s.mHeadX, start.mHeadX);
  EXPECT_EQ(s.mHeadHalfHeight, start.mHeadHalfHeight);
  EXPECT_NE(s.mSkullRadius, start.mSkullRadius);
}

TEST(TorsoSearchMoves, PointAndRelaxedMasks) {
  PointModeller point;
  point.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
  PointShape start;
  point.FreshShape(&start);
  // Choice 7 is mask 96: the right shoulder and the right bottom point only.
  PointShape s = start;
  SeedRand15(11);
  point.Perturb(s, 1.0, 7, false);
  EXPECT_NE(s.mRightShoulder.mX, start.mRightShoulder.mX);
  EXPECT_NE(s.mRightBottom.mX, start.mRightBottom.mX);
  EXPECT_EQ(s.mRightBottom.mY, 120.0f);
  EXPECT_EQ(s.mTop.mY, start.mTop.mY);
  EXPECT_EQ(s.mLeftShoulder.mX, start.mLeftShoulder.mX);
  EXPECT_EQ(s.mRightNeck.mX, start.mRightNeck.mX);
  // Choice 0 moves the head points, the upper ones staying on their diagonals.
  s = start;
  point.Perturb(s, 1.0, 0, false);
  EXPECT_NE(s.mTop.mY, start.mTop.mY);
  const double dx = s.mUpperLeft.mX - 80.0, dy = s.mUpperLeft.mY - 50.0;
  const double u = 0.70710678118 * (dx - dy);
  EXPECT_LE(std::fabs(u), 20 / 8.0 + 1e-4);

  // Without shoulders the relaxed shape uses the short table: choice 2 (mask 7) is the left side and
  // the neck, choice 3 (mask 112) the right side.
  RelaxedModeller relaxed;
  relaxed.Configure(Settings({{"torsoModel", "Relaxed"}}));
  relaxed.SetUp(MakeTorsoFace(80, 50, 20, 24), 160, 120, false);
  RelaxedShape fresh;
  relaxed.FreshShape(&fresh);
  relaxed.Clamp(fresh, false);
  RelaxedShape r = fresh;
  relaxed.Perturb(r, 1.0, 2, false);
  EXPECT_NE(r.mLeftShoulderWidth, fresh.mLeftShoulderWidth);
  EXPECT_NE(r.mNeckX, fresh.mNeckX);
  EXPECT_EQ(r.mRightShoulderWidth, fresh.mRightShoulderWidth);
  EXPECT_EQ(r.mHeadX, fresh.mHeadX);
  r = fresh;
  relaxed.Perturb(r, 1.0, 3 + 16, false);
  EXPECT_NE(r.mRightShoulderSlope, fresh.mRightShoulderSlope);
  EXPECT_EQ(r.mLeftShoulderSlope, fresh.mLeftShoulderSlope);
  EXPECT_EQ(r.mHeadY, fresh.mHeadY);
}

TEST(TorsoSearch, IterationCounts) {
  const struct {
    int kind;  // as CreateTorso
    bool valid, video;
    int iterations;
  } cases[] = {
      {0, true, true, 16 * 7},  {0, false, true, 28 * 7}, {0, false, false, 28 * 7},
      {1, true, true, 16 * 7},  {2, true, true, 16},      {2, false, true, 160},
      {2, false, false, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_tuple(c.kind, c.valid, c.video)));
    std::unique_ptr<Torso> torso(CreateTorso(c.kind));
    torso->Configure(Settings({}));
    torso->SetVideoMode(c.video);
    int32_t major = 0, minor = 0;
    if (c.kind == 0) {
      auto& t = static_cast<TorsoImpl<TorsoModeller>&>(*torso);
      t.mModelValid = c.valid;
      t.SearchCycles(major, minor);
    } else if (c.kind == 1) {
      auto& t = static_cast<TorsoImpl<RelaxedModeller>&>(*torso);
      t.mModelValid = c.valid;
      t.SearchCycles(major, minor);
    } else {
      auto& t = static_cast<TorsoImpl<PointModeller>&>(*torso);
      t.mModelValid = c.valid;
      t.SearchCycles(major, minor);
    }
    EXPECT_EQ(major * minor, c.iterations);
  }
  // The search runs them: the counter ends one past the count (its last claim finds nothing).
  WorkerPool::InitialiseWithCount(Thread::kLowest, 1);
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"torsoTemplateWeight", 0}}));
  const Image frame = testing::MakeRGB(64, 48, 90, 120, 150);
  const int workers = std::max(WorkerPool::GetWorkerCount(), 1);
  ASSERT_TRUE(torso.Update(ImageView<vekBGR>(frame), MakeTorsoFace(32, 20, 12, 14)));
  EXPECT_GE(torso.mSearchCounter, 196 + 1);
  EXPECT_LE(torso.mSearchCounter, 196 + workers);
  ASSERT_TRUE(torso.Update(ImageView<vekBGR>(frame), MakeTorsoFace(32, 20, 12, 14)));
  EXPECT_GE(torso.mSearchCounter, 112 + 1);
  EXPECT_LE(torso.mSearchCounter, 112 + workers);
  // No major cycles: no search, the counter is left alone.
  torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"torsoRansacMajor", 0}}));
  const int32_t before = torso.mSearchCounter;
  ASSERT_TRUE(torso.Update(ImageView<vekBGR>(frame), MakeTorsoFace(32, 20, 12, 14)));
  EXPECT_EQ(torso.mSearchCounter, before);
}

// A one-colour frame: every shape costs its inside pixel count times log((1 - prior) / prior).
int InsidePixels(const TorsoImpl<TorsoModeller>& inTorso) {
  SpanList spans;
  inTorso.mModeller.BuildSpans(inTorso.mBestModel, inTorso.mWidth, inTorso.mHeight, spans);
  int n = 0;
  for (const TorsoSpan& span : spans) n += std::max(span.mRight - span.mLeft, 0);
  return n;
}

TEST(TorsoRefinement, PublishesWithAFaceAndTestsWithout) {
  const Image frame = testing::MakeRGB(64, 48, 90, 120, 150);
  const ImageView<vekBGR> view(frame);
  const TorsoFace face = MakeTorsoFace(32, 20, 12, 14);
  const struct {
    const char* name;
    int backgroundCost;    // percent: 75 makes costs positive, 10 negative
    double referenceScale;  // the reference cost as a multiple of the frame's cost
    bool keeps;
  } cases[] = {
      {"twice", 75, 0.5, true},
      {"more than twice", 75, 1.0 / 2.0000001, false},
      {"zero reference", 75, 0.0, false},
      {"negative reference", 75, -1.0, false},
      {"negative costs, four times", 10, 0.25, true},
      {"negative cost, zero reference", 10, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TorsoImpl<TorsoModeller> torso;
    torso.Configure(Settings({{"torsoTemplateWeight", 0},
                              {"torsoRansacMajor", 0},
                              {"respectFaceRect", "Respect"},
                              {"torsoBgFixedCost", c.backgroundCost}}));
    ASSERT_TRUE(torso.Update(view, face));
    // One fresh candidate and no search: it is published as clamped, with its inside histogram.
    TorsoShape fresh;
    torso.mModeller.FreshShape(&fresh);
    torso.mModeller.Clamp(fresh, true);
    EXPECT_EQ(std::memcmp(&torso.mBestModel, &fresh, sizeof fresh), 0);
    const int inside = InsidePixels(torso);
    EXPECT_EQ(torso.mPublishedInside.mTotal, inside);
    EXPECT_EQ(torso.mPublishedTotal.mTotal, 64 * 48);
    const double cost = inside * std::log(c.backgroundCost / (100.0 - c.backgroundCost));
    EXPECT_NEAR(torso.mReferenceCost, cost, 1e-9 * std::fabs(cost));
    EXPECT_TRUE(torso.mModelValid);
    // Without a face the same shape is tested against the reference, and nothing is published.
    torso.mReferenceCost = torso.mBestCost * c.referenceScale;
    const int32_t* published = torso.mPublishedInside.mCounts;
    EXPECT_TRUE(torso.Update(view, TorsoFace()));
    EXPECT_TRUE(torso.mKeepHistograms);
    EXPECT_EQ(torso.mModelValid, c.keeps);
    EXPECT_EQ(torso.mPublishedInside.mCounts, published);
    // Once dropped, frames without a face are refused until a face comes back.
    EXPECT_EQ(torso.Update(view, TorsoFace()), c.keeps);
    EXPECT_EQ(torso.mModelValid, c.keeps);
  }
}

TEST(TorsoRefinement, EqualCandidatesKeepTheFirst) {
  const Image frame = testing::MakeRGB(64, 48, 90, 120, 150);
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"torsoRansacMajor", 0}}));
  ASSERT_TRUE(torso.Update(ImageView<vekBGR>(frame), MakeTorsoFace(32, 20, 12, 14)));
  // Two shapes a pixel apart cover as many pixels of one colour: equal costs.
  torso.mHypothesisCount = 2;
  torso.mHypotheses[0] = torso.mHypotheses[1] = torso.mBestModel;
  torso.mHypotheses[0].mHeadX += 1.0;
  torso.RefineTorso(ImageView<vekBGR>(frame));
  EXPECT_EQ(torso.mBestModel.mHeadX, torso.mHypotheses[0].mHeadX);
  EXPECT_EQ(torso.mLastFaceX, torso.mBestModel.mHeadX);
  EXPECT_EQ(torso.mLastFaceY, torso.mBestModel.mHeadY);
}

// Five frames of the made video; the IoU of the published shape with the last frame's cut-out.
template <class M>
double FitSequence(const char* inModel) {
  constexpr int kW = 320, kH = 180;
  testing::HeadShouldersSequence sequence(kW, kH);
  if (!sequence.IsValid()) return -1.0;
  TorsoImpl<M> torso;
  torso.Configure(Settings({{"torsoTemplateWeight", 0}, {"torsoModel", inModel}}));
  SeedRand15(12345);
  testing::HeadShouldersFrame frame;
  for (int i = 0; i < 5; ++i) {
    frame = sequence.Frame(i);
    EXPECT_TRUE(torso.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame)));
  }
  EXPECT_TRUE(torso.mModelValid);
  return testing::MaskIoU(ShapeMask(torso, kW, kH), frame.mCutOut);
}

class TorsoSequenceFit : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(TorsoSequenceFit, PublishedShapeCoversTheCutOut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const double torso = FitSequence<TorsoModeller>("Relaxed");
  const double relaxed = FitSequence<RelaxedModeller>("Relaxed");
  const double point = FitSequence<PointModeller>("Relaxed");
  EXPECT_GE(torso, 0.85);
  EXPECT_GE(relaxed, 0.75);
  EXPECT_GE(point, 0.75);
}

INSTANTIATE_TEST_SUITE_P(Workers, TorsoSequenceFit, ::testing::Values(1, 8));

// The search's work is its shapes' cells and pixels: a first frame's 196 shapes with 32768 cells
// take the pool, 10 shapes with 512 cells in video mode are left to the calling thread, where the
// search repeats itself from one seed whatever the pool's size.
class TorsoSearchWorkers : public vek::testing::WorkerCountTest {};

TEST_P(TorsoSearchWorkers, LongSearchesTakeThePoolAndShortOnesRepeatOnTheCallingThread) {
  constexpr int kW = 64, kH = 48;
  const int workers = int(GetParam());
  // A warm figure below the face on a cool background.
  Image frame = testing::MakeRGB(kW, kH, 90, 120, 150);
  for (int y = 14; y < kH; ++y)
    for (int x = std::max(0, 26 - y / 2); x < std::min(kW, 38 + y / 2); ++x) {
      uint8_t* p = frame.GetWritableRow(y) + 3 * x;
      p[0] = uint8_t(200 - y);
      p[1] = 80;
      p[2] = uint8_t(60 + x);
    }
  struct Case {
    int bins, major, minor;
    bool video, pooled;
  };
  for (const Case& c : {Case{32, 16, 7, false, true}, Case{8, 1, 1, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.bins << " bins a channel");
    auto fit = [&] {
      auto torso = std::make_unique<TorsoImpl<TorsoModeller>>();
      torso->Configure(Settings({{"torsoTemplateWeight", 0}, {"torsoDynamicHisto", c.bins},
                                 {"torsoRansacMajor", c.major}, {"torsoRansacMinor", c.minor}}));
      torso->SetVideoMode(c.video);
      SeedRand15(17);
      EXPECT_TRUE(torso->Update(ImageView<vekBGR>(frame), MakeTorsoFace(32, 20, 12, 14)));
      return torso;
    };
    const auto pooled = fit();
    EXPECT_EQ(pooled->mWorkerCount, c.pooled && workers >= 2 ? workers : 1);
    if (c.pooled) continue;
    const auto alone = vek::testing::OnCallingThreadOnly(fit);
    EXPECT_EQ(pooled->mBestCost, alone->mBestCost);
    const Image a = ShapeMask(*pooled, kW, kH), b = ShapeMask(*alone, kW, kH);
    for (int y = 0; y < kH; ++y) ASSERT_EQ(std::memcmp(a.GetRow(y), b.GetRow(y), kW), 0) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, TorsoSearchWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
