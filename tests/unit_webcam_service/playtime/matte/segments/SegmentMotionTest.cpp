// Segment motion over a segmentation whose labels and records the test sets: textures shifted by a
// known displacement, the border limits of the search, the full search of small boxes, the grid
// fill order, the background motion, the evidence rules and the output formats.
#include "unit_webcam_service/playtime/matte/segments/MySegmentMotion.h"

#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kW = 64;
constexpr int kH = 48;

using segmenttest::FixedSegmentation;

std::unique_ptr<SegmentGraph> MakeGraph(int inCount, const std::function<int(int, int)>& inLabel) {
  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(new FixedSegmentation(kW, kH, inCount, inLabel), true));
  graph->Segment(ImageView<vekBGR>(), 1, false);
  return graph;
}

// 16 x 16 blocks: 4 columns, 3 rows.
std::unique_ptr<SegmentGraph> BlockGraph() {
  return MakeGraph(12, [](int x, int y) { return (y / 16) * 4 + x / 16; });
}

using Texture = std::function<uint8_t(int x, int y, int c)>;

// Smooth enough for the coarse search to walk down to the minimum when the differences are not
// capped early (kSmoothSad).
uint8_t Smooth(int x, int y, int c) {
  return uint8_t(118.0 + 10 * c + 45.0 * std::sin(0.12 * x + 0.07 * y) + 45.0 * std::sin(0.05 * x - 0.11 * y + 1.0));
}
constexpr int32_t kSmoothSad = 200;

// current(x, y) = texture(x + dx, y + dy): a segment matches under motion (dx, dy).
Image Frame(const Texture& inTexture, int inDx = 0, int inDy = 0, int inW = kW, int inH = kH) {
  Image image(uint32_t(inW), uint32_t(inH), PixelFormat_RGB);
  for (int y = 0; y < inH; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inW; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = inTexture(x + inDx, y + inDy, c);
  }
  return image;
}

Image Grey(uint8_t inValue, int inW = kW, int inH = kH) { return mattetest::Filled(uint32_t(inW), uint32_t(inH), inValue); }

std::unique_ptr<MySegmentMotion> Make(const SegmentMotionParams& inParams = SegmentMotionParams()) {
  std::unique_ptr<MySegmentMotion> motion(static_cast<MySegmentMotion*>(CreateSegmentMotion(kW, kH).release()));
  motion->SetParams(inParams);
  return motion;
}

TEST(SegmentMotion, DefaultsAndFirstUpdate) {
  auto motion = Make();
  const SegmentMotionParams& p = motion->GetParams();
  EXPECT_EQ(p.mMaxSad, 32);
  EXPECT_EQ(p.mStationary, 1.0);
  EXPECT_EQ(p.mNeighbourWeight, 4.0);
  EXPECT_EQ(p.mBackgroundWeight, 4.0);
  EXPECT_EQ(p.mTorsoEnergy, 2.5);
  EXPECT_EQ(p.mMotionEnergy, 10.0);
  EXPECT_EQ(p.mFullSearch, 0);
  EXPECT_EQ(p.mColourMatch, 1);

  auto graph = BlockGraph();
  motion->Update(Frame(Smooth), *graph, Image(), nullptr);
  Image out;
  motion->GetForegroundProbability(out, false);
  ASSERT_EQ(out.GetFormat(), PixelFormat_UInt8);
  ASSERT_EQ(out.GetWidth(), uint32_t(kW));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(out.GetRow(y)[x], 127);  // 255 / (e^0 + 1)
  // No previous frame: no debug picture.
  Image debug;
  motion->DrawDebug(debug);
  EXPECT_FALSE(debug.IsValid());
}

struct ModeCase {
  uint8_t mFull;
  uint8_t mColour;
};

class SegmentMotionModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SegmentMotionModes, ShiftedTextureFindsTheShiftInsideTheBorders) {
  SegmentMotionParams params;
  params.mMaxSad = kSmoothSad;
  params.mFullSearch = GetParam().mFull;
  params.mColourMatch = GetParam().mColour;
  auto motion = Make(params);
  auto graph = BlockGraph();
  motion->Update(Frame(Smooth), *graph, Image(), nullptr);
  motion->Update(Frame(Smooth, 3, -2), *graph, Image(), nullptr);

  const auto& searches = motion->GetSearches();
  ASSERT_EQ(searches.size(), 12u);
  for (int s = 0; s < 12; ++s) {
    const SegmentSearch& search = searches[size_t(s)];
    EXPECT_EQ(search.mPixelCount, 256);
    // The shifted box never leaves the frame.
    EXPECT_GE(search.mX0 + search.mBestDx, 0) << s;
    EXPECT_GE(search.mY0 + search.mBestDy, 0) << s;
    EXPECT_LE(search.mX1 + search.mBestDx, kW) << s;
    EXPECT_LE(search.mY1 + search.mBestDy, kH) << s;
    // Blocks off the right column and the top row can follow the texture.
    if (s % 4 != 3 && s >= 4) {
      EXPECT_EQ(search.mBestDx, 3) << s;
      EXPECT_EQ(search.mBestDy, -2) << s;
      const SegmentMotionInfo& info = motion->GetInfos()[size_t(s)];
      EXPECT_EQ(info.mDx, 3);
      EXPECT_EQ(info.mDy, -2);
      if (params.mColourMatch) EXPECT_FLOAT_EQ(info.mConfidence, 1.0f);  // every pixel matches exactly
    }
  }
  EXPECT_EQ(motion->GetBackgroundDx(), 3);
  EXPECT_EQ(motion->GetBackgroundDy(), -2);
  EXPECT_LE(motion->GetSmoothingSweeps(), 10);

  // Segment 5 is the block at (16..32, 16..32), centre (23, 23).
  std::vector<MotionLine> lines;
  motion->GetMotionLines(lines);
  ASSERT_EQ(lines.size(), 12u);
  const MotionLine expected{23.0f, 23.0f, 0.5f, 35.0f, 15.0f, 0.5f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(lines[5], expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, SegmentMotionModes,
                         ::testing::Values(ModeCase{0, 1}, ModeCase{1, 1}, ModeCase{0, 0}, ModeCase{1, 0}));

TEST(SegmentMotion, PriorDecidesTheBackgroundMotion) {
  auto graph = BlockGraph();
  // A prior of 255 everywhere leaves no background weight: (0, 0) stays.
  SegmentMotionParams params;
  params.mMaxSad = kSmoothSad;
  auto motion = Make(params);
  motion->Update(Frame(Smooth), *graph, Grey(255), nullptr);
  motion->Update(Frame(Smooth, 3, -2), *graph, Grey(255), nullptr);
  EXPECT_EQ(motion->GetBackgroundDx(), 0);
  EXPECT_EQ(motion->GetBackgroundDy(), 0);
  EXPECT_EQ(motion->GetSearches()[5].mBackgroundWeight, 0);
  // A prior of another size is ignored: 255 per pixel.
  auto other = Make(params);
  other->Update(Frame(Smooth), *graph, Grey(255, kW, kH - 1), nullptr);
  other->Update(Frame(Smooth, 3, -2), *graph, Grey(255, kW, kH - 1), nullptr);
  EXPECT_EQ(other->GetSearches()[5].mBackgroundWeight, 256 * 255);
  EXPECT_EQ(other->GetBackgroundDx(), 3);
  EXPECT_EQ(other->GetBackgroundDy(), -2);
}

uint8_t Noise(int x, int y, int c) {
  uint32_t h = uint32_t(x + 100) * 73856093u ^ uint32_t(y + 100) * 19349663u ^ uint32_t(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint8_t(h >> 24);
}

// The cost of a motion by its definition, over the whole box.
int32_t BruteCost(const Image& inCurrent, const Image& inPrevious, const SegmentSearch& inSearch, int inDx, int inDy) {
  int32_t cost = inDx == 0 && inDy == 0 ? 0 : inSearch.mPixelCount;  // stationary 1.0
  for (int y = inSearch.mY0; y < inSearch.mY1; ++y)
    for (int x = inSearch.mX0; x < inSearch.mX1; ++x) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(inCurrent.GetRow(y)[3 * x + c] - inPrevious.GetRow(y + inDy)[3 * (x + inDx) + c]);
      cost += std::min(32, d);
    }
  return cost;
}

TEST(SegmentMotion, BoxesUnderFortyPixelsAreSearchedInFull) {
  // Segment 1: a 6 x 6 box (36 pixels) at the top-left corner; segment 2: 7 x 6 (42 pixels); 0: the rest.
  auto graph = MakeGraph(3, [](int x, int y) {
    if (x < 6 && y < 6) return 1;
    if (x >= 20 && x < 27 && y >= 20 && y < 26) return 2;
    return 0;
  });
  auto motion = Make();
  const Image previous = Frame(Noise);
  const Image current = Frame(Noise, 1, 1);
  motion->Update(previous, *graph, Image(), nullptr);
  motion->Update(current, *graph, Image(), nullptr);
  const SegmentSearch& small = motion->GetSearches()[1];
  // At the top-left corner only dx, dy >= 0 are allowed; every one of them was computed.
  for (int dy = -7; dy <= 7; ++dy)
    for (int dx = -7; dx <= 7; ++dx) {
      if (dx < 0 || dy < 0) {
        EXPECT_NE(small.mCost[MotionCell(dx, dy)], -1);  // filled
        continue;
      }
      EXPECT_EQ(small.mCost[MotionCell(dx, dy)], BruteCost(current, previous, small, dx, dy)) << dx << "," << dy;
    }
  const SegmentSearch& larger = motion->GetSearches()[2];
  int exact = 0;
  for (int dy = -7; dy <= 7; ++dy)
    for (int dx = -7; dx <= 7; ++dx) exact += larger.mCost[MotionCell(dx, dy)] == BruteCost(current, previous, larger, dx, dy);
  EXPECT_LE(exact, 27);  // the coarse search computes at most 27 cells; the fill makes up the rest
  // The whole-frame segment can only stay.
  EXPECT_EQ(motion->GetSearches()[0].mBestDx, 0);
  EXPECT_EQ(motion->GetSearches()[0].mBestDy, 0);
}

TEST(SegmentMotion, GridFillWalksBackThenBreadthFirst) {
  int32_t cost[kMotionCells];
  std::fill(std::begin(cost), std::end(cost), -1);
  cost[MotionCell(0, 0)] = 10;
  cost[MotionCell(1, 0)] = 20;
  std::vector<int32_t> visits{MotionCell(0, 0), MotionCell(1, 0)};
  MySegmentMotion::FillGrid(cost, visits);
  // (1, 0) is walked first: its neighbours get 20 x 5 / 4 + 1 = 26 before (0, 0) reaches them.
  EXPECT_EQ(cost[MotionCell(1, 1)], 26);
  EXPECT_EQ(cost[MotionCell(2, 0)], 26);
  EXPECT_EQ(cost[MotionCell(1, -1)], 26);
  EXPECT_EQ(cost[MotionCell(-1, 0)], 13);
  EXPECT_EQ(cost[MotionCell(0, 1)], 13);
  EXPECT_EQ(cost[MotionCell(0, -1)], 13);
  // Then breadth-first: (1, 1) = 26 reaches (1, 2) and (2, 1) with 33; (-1, 0) = 13 reaches (-2, 0) with 17.
  EXPECT_EQ(cost[MotionCell(1, 2)], 33);
  EXPECT_EQ(cost[MotionCell(2, 1)], 33);
  EXPECT_EQ(cost[MotionCell(-2, 0)], 17);
  EXPECT_EQ(visits.size(), size_t(kMotionCells));
  for (int32_t c : cost) EXPECT_GT(c, 0);
}

TEST(SegmentMotion, EvidenceIsClampedAndTheClampedValuePropagates) {
  auto motion = Make();
  auto graph = BlockGraph();
  motion->Update(Frame(Smooth), *graph, Image(), nullptr);
  // 256 pixels of 255 add 256 x 127 / 128 = 254 a call: five calls pass 1000.
  for (int i = 0; i < 5; ++i) {
    Image mask = Grey(255);
    motion->GetForegroundProbability(mask, true);
    if (i < 3) EXPECT_EQ(mask.GetRow(0)[0], 255);
  }
  EXPECT_EQ(motion->GetInfos()[0].mTorsoEvidence, 1000.0f);
  // The same frame again: every pixel matches (confidence 1) and carries exactly the clamped value.
  motion->Update(Frame(Smooth), *graph, Image(), nullptr);
  EXPECT_FLOAT_EQ(motion->GetInfos()[0].mConfidence, 1.0f);
  EXPECT_EQ(motion->GetInfos()[0].mTorsoEvidence, 1000.0f);
  EXPECT_FALSE(motion->IsTableValid());  // no prior: no foreground weight
}

TEST(SegmentMotion, UnmatchedSegmentsLoseTheirEvidence) {
  for (const bool withPrior : {false, true}) {
    SCOPED_TRACE(withPrior);
    auto motion = Make();
    auto graph = BlockGraph();
    const Image prior = withPrior ? Grey(255) : Image();
    motion->Update(Frame([](int, int, int) { return uint8_t(0); }), *graph, prior, nullptr);
    Image mask = Grey(255);
    motion->GetForegroundProbability(mask, true);
    // Black to white: every pixel differs by 765, beyond maxSad + 4.
    motion->Update(Frame([](int, int, int) { return uint8_t(255); }), *graph, prior, nullptr);
    const SegmentMotionInfo& info = motion->GetInfos()[5];
    EXPECT_EQ(info.mConfidence, 0.0f);
    EXPECT_EQ(info.mTorsoEvidence, 0.0f);
    EXPECT_EQ(info.mDx, 0);
    EXPECT_EQ(info.mDy, 0);
    EXPECT_EQ(motion->IsTableValid(), withPrior);
    // With a valid table: (0 - 0.5) x 0.1 x 256 = -12.8.
    EXPECT_NEAR(info.mMotionEvidence, withPrior ? -12.8f : 0.0f, 1e-4);
    Image out;
    motion->GetForegroundProbability(out, false);
    EXPECT_EQ(out.GetRow(20)[20], withPrior ? 0 : 127);
  }
}

// Adds a constant to every byte; the change figure is the test's.
class ShiftTracker : public HistoTracker {
public:
  explicit ShiftTracker(double inChange) : mChange(inChange) {}
  void Track(const ImageView<vekBGR>&, const ImageView<vekBGR>&, bool, int) override {}
  void Apply(const ImageView<vekBGR>& ioView) const override {
    for (int y = 0; y < ioView.GetHeight(); ++y)
      for (int x = 0; x < 3 * ioView.GetWidth(); ++x) ioView.GetRow(y)[x] = uint8_t(ioView.GetRow(y)[x] + 50);
  }
  double GetChange() const override { return mChange; }
  const uint8_t* GetTable0() const override { return nullptr; }
  const uint8_t* GetTable1() const override { return nullptr; }
  const uint8_t* GetTable2() const override { return nullptr; }
  double mChange;
};

TEST(SegmentMotion, ToneCompensationFromAChangeOfOne) {
  const Texture dark = [](int x, int y, int c) { return uint8_t(Smooth(x, y, c) / 2); };
  const Texture bright = [](int x, int y, int c) { return uint8_t(Smooth(x, y, c) / 2 + 50); };
  for (const double change : {0.99, -1.0, 2.0}) {
    SCOPED_TRACE(change);
    auto motion = Make();
    auto graph = BlockGraph();
    const Image first = Frame(dark);
    motion->Update(first, *graph, Image(), nullptr);
    ShiftTracker tracker(change);
    motion->Update(Frame(bright), *graph, Image(), &tracker);
    // Compensated, every pixel matches; otherwise every pixel is 150 away.
    EXPECT_EQ(motion->GetInfos()[5].mConfidence, std::fabs(change) >= 1.0 ? 1.0f : 0.0f);
    EXPECT_EQ(first.GetRow(0)[0], dark(0, 0, 0));  // the caller's frame is never changed
  }
}

TEST(SegmentMotion, OutputFormatsAndDebugPicture) {
  SegmentMotionParams params;
  params.mMaxSad = 0;  // raised to 1
  params.mColourMatch = 0;
  auto motion = Make(params);
  EXPECT_EQ(motion->GetParams().mMaxSad, 1);
  auto graph = BlockGraph();
  motion->Update(Frame(Smooth), *graph, Image(), nullptr);
  // A mask of another format or size is not read; the output becomes a "UInt8" map.
  for (Image out : {Image(kW, kH, PixelFormat_RGB), Grey(255, kW, kH + 1)}) {
    if (out.GetFormat() == PixelFormat_RGB) out.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
    motion->GetForegroundProbability(out, true);
    ASSERT_EQ(out.GetFormat(), PixelFormat_UInt8);
    ASSERT_EQ(out.GetHeight(), uint32_t(kH));
    EXPECT_EQ(out.GetRow(5)[5], 127);
  }
  // Grey mode debug: 255 where the grey values agree, 0 where they differ (maxSad 1).
  Image second = Frame(Smooth);
  for (int c = 0; c < 3; ++c) second.GetWritableRow(10)[3 * 10 + c] = uint8_t(second.GetRow(10)[3 * 10 + c] ^ 0x80);
  motion->Update(second, *graph, Image(), nullptr);
  Image debug;
  motion->DrawDebug(debug);
  ASSERT_EQ(debug.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(debug.GetRow(0)[0], 255);
  EXPECT_EQ(debug.GetRow(10)[30], 0);
  EXPECT_EQ(debug.GetRow(10)[31], 0);
}

class SegmentMotionWorkers : public ::testing::TestWithParam<unsigned> {};

// Segments of 8 x 8 blocks, in five rows that repeat down the frame.
std::vector<uint8_t> RunSequence(int inW, int inH) {
  std::unique_ptr<MySegmentMotion> motion(static_cast<MySegmentMotion*>(CreateSegmentMotion(inW, inH).release()));
  const int columns = (inW + 7) / 8;
  auto label = [columns](int x, int y) { return (y / 8) % 5 * columns + x / 8; };
  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(new FixedSegmentation(inW, inH, 5 * columns, label), true));
  graph->Segment(ImageView<vekBGR>(), 1, false);
  std::vector<uint8_t> bytes;
  for (int f = 0; f < 4; ++f) {
    const Image frame = Frame(f % 2 ? Smooth : Texture(Noise), f, -f, inW, inH);
    motion->Update(frame, *graph, Grey(uint8_t(60 * f), inW, inH), nullptr);
    Image out = Grey(uint8_t(100 + 20 * f), inW, inH);
    motion->GetForegroundProbability(out, true);
    for (int y = 0; y < inH; ++y) bytes.insert(bytes.end(), out.GetRow(y), out.GetRow(y) + inW);
    for (const SegmentMotionInfo& info : motion->GetInfos()) {
      const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info.mMotionEvidence);
      bytes.insert(bytes.end(), raw, raw + sizeof(float));
    }
  }
  return bytes;
}

// The search and the propagation weigh each segment's box: at 211 x 163 both take the pool, at
// 64 x 48 the search does and the propagation is left to the caller, and at 37 x 29 both are.
TEST_P(SegmentMotionWorkers, SameResultForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, GetParam());
  for (const auto& [width, height] : {std::pair<int, int>{211, 163}, {64, 48}, {37, 29}}) {
    const std::vector<uint8_t> pooled = RunSequence(width, height);
    const std::vector<uint8_t> alone = mattetest::OnCallingThreadOnly([&] { return RunSequence(width, height); });
    EXPECT_EQ(pooled, alone) << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, SegmentMotionWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
