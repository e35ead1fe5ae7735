// The torso edge detector on made segmentations with straight boundaries (the crack flags, what is
// traced, how lines are weighed and classed, and what each mode changes) and on the superpixels of
// a real photo.
#include "unit_webcam_service/playtime/torso/cues/EdgeDetector.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace vek::gfx {
namespace {

struct Colour {
  uint8_t mR, mG, mB;
};

Variant Mode(const char* inMode) {
  Variant settings(Variant::kStringMap);
  settings["torsoEdgeDetect"] = inMode;
  return settings;
}

// A segment graph over labels given per pixel, each segment with its mean colour.
struct Scene {
  Scene(int inWidth, int inHeight, const std::vector<Colour>& inColours, const std::function<int(int, int)>& inLabel)
      : mWidth(inWidth), mHeight(inHeight) {
    auto* segmentation = new segmenttest::FixedSegmentation(inWidth, inHeight, int(inColours.size()), inLabel);
    for (size_t s = 0; s < inColours.size(); ++s) {
      segmentation->mRecords[s].mColour[0] = inColours[s].mR;
      segmentation->mRecords[s].mColour[1] = inColours[s].mG;
      segmentation->mRecords[s].mColour[2] = inColours[s].mB;
    }
    mGraph = std::make_unique<MySegmentGraph>(segmentation, true);
    mFrame = testing::MakeRGB(inWidth, inHeight, 0, 0, 0);
    mGraph->Segment(ImageView<vekBGR>(mFrame), int(inColours.size()), false);
  }
  float* Filter() { return mGraph->GetEdgeWeights("filter", true); }
  int Edge(int inA, int inB) const { return mGraph->FindEdge(inA, inB); }
  std::vector<EdgeLine> Run(EdgeDetector& ioDetector, Image& ioPrior) {
    ioDetector.Apply(ImageView<vekBGR>(mFrame), mGraph.get(), ioPrior);
    return ioDetector.GetEdgeLines();
  }
  std::vector<EdgeLine> Run(EdgeDetector& ioDetector) {
    Image none;
    return Run(ioDetector, none);
  }

  int mWidth, mHeight;
  Image mFrame;
  std::unique_ptr<MySegmentGraph> mGraph;
};

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

Image Prior(int inWidth, int inHeight, const std::function<uint8_t(int, int)>& inValue) {
  Image prior(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) prior.GetWritableRow(y)[x] = inValue(x, y);
  return prior;
}

double Length(const EdgeLine& inLine) {
  return std::hypot(double(inLine.mEndX - inLine.mStartX), double(inLine.mEndY - inLine.mStartY));
}

// Squared distances 1600, 2000 and 2500 give similarities 0.21, 0.14 and 0.087: none, weak, strong.
// Only a strong crack starts a trace.
TEST(EdgeDetectorTest, CrackStrengthFollowsColourDistance) {
  struct Case {
    Colour mRight;
    uint8_t mBits;
    size_t mLines;
  };
  const Case cases[] = {{{40, 0, 0}, 0, 0}, {{40, 20, 0}, kCrackWeakLeft, 0}, {{50, 0, 0}, kCrackStrongLeft, 1}};
  for (const Case& c : cases) {
    Scene scene(32, 24, {kBlack, c.mRight}, [](int x, int) { return x < 16 ? 0 : 1; });
    EdgeDetector detector;
    const std::vector<EdgeLine> lines = scene.Run(detector);
    EXPECT_EQ(lines.size(), c.mLines);
    // Before tracing the flags sit on column 16 only; tracing leaves the traversed bit instead.
    const Image& flags = detector.GetCrackFlags();
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) {
        const uint8_t expected = x != 16 ? uint8_t(0) : c.mLines ? uint8_t(kCrackTraversed) : c.mBits;
        ASSERT_EQ(flags.GetRow(y)[x], expected) << int(c.mRight.mG) << " at " << x << "," << y;
      }
    }
  }
}

// A boundary from the top to the bottom edge of the picture is a trace of one point per row: kept
// from 15 points on.
TEST(EdgeDetectorTest, KeepsTracesOfMoreThanFourteenPoints) {
  for (int height : {14, 15, 40}) {
    Scene scene(48, height, {kBlack, kWhite}, [](int x, int) { return x < 24 ? 0 : 1; });
    EdgeDetector detector;
    const std::vector<EdgeLine> lines = scene.Run(detector);
    if (height == 14) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << height;
    EXPECT_EQ(lines[0].mStartX, 24);
    EXPECT_EQ(lines[0].mEndX, 24);
    EXPECT_EQ(std::min(lines[0].mStartY, lines[0].mEndY), 0);
    EXPECT_EQ(std::max(lines[0].mStartY, lines[0].mEndY), height);
    EXPECT_FLOAT_EQ(lines[0].mDx, 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(lines[0].mDy), float(height));
    EXPECT_EQ(lines[0].mSegments, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(lines[0].mPairs, (std::vector<int32_t>{1}));
  }
}

// A staircase boundary of slope 1/2 is followed through its steps as one straight line.
TEST(EdgeDetectorTest, FollowsAStaircaseAsOneLine) {
  Scene scene(96, 64, {kBlack, kWhite}, [](int x, int y) { return 2 * y < x + 20 ? 0 : 1; });
  EdgeDetector detector;
  const std::vector<EdgeLine> lines = scene.Run(detector);
  ASSERT_FALSE(lines.empty());
  const EdgeLine& longest = *std::max_element(lines.begin(), lines.end(),
                                              [](const EdgeLine& a, const EdgeLine& b) { return Length(a) < Length(b); });
  EXPECT_GT(Length(longest), 0.9 * std::hypot(96.0, 48.0));
  EXPECT_NEAR(longest.mDy / longest.mDx, 0.5, 0.02);
  // The fitted line runs along the boundary y = (x + 20) / 2 between the two rows of corners.
  EXPECT_NEAR(longest.mMidY - (longest.mMidX + 20) / 2, 0.25, 0.5);
}

// A vertical line falls in the first histogram's centre bin; with its full weight 64 > 20 that bin is
// the peak (class 4). The same boundary in the left or right twelfth weighs a tenth (6.4), too little
// for a peak, so it stays a plain line. Steep lines take no part in the horizon trials.
TEST(EdgeDetectorTest, WeighsBorderLinesATenth) {
  struct Case {
    int mColumn;
    float mWeight;
    int mClass;
  };
  for (const Case& c : {Case{48, 64.0f, 4}, Case{4, 6.4f, 1}, Case{91, 6.4f, 1}, Case{87, 64.0f, 4}}) {
    Scene scene(96, 64, {kBlack, kWhite}, [&](int x, int) { return x < c.mColumn ? 0 : 1; });
    EdgeDetector detector;
    const std::vector<EdgeLine> lines = scene.Run(detector);
    ASSERT_EQ(lines.size(), 1u) << c.mColumn;
    EXPECT_FLOAT_EQ(lines[0].mWeight, c.mWeight) << c.mColumn;
    EXPECT_EQ(lines[0].mClass, c.mClass) << c.mColumn;
  }
}

// Three segments: white above row 32, two blacks below split at column 48 (alike, so no crack between
// them). The horizontal boundary crosses the centre column on the centre row, so it has no bin in the
// first histogram; in every horizon trial it is flat (bin 25, weight 96 > 40): class 3.
struct HorizonScene : Scene {
  HorizonScene()
      : Scene(96, 64, {kWhite, kBlack, {10, 10, 10}, {235, 235, 235}},
              [](int x, int y) { return y < 32 ? (x >= 10 && x < 20 && y < 10 ? 3 : 0) : x < 48 ? 1 : 2; }) {}
};

TEST(EdgeDetectorTest, FlatLineIsClassThreeAndColouredCyan) {
  HorizonScene scene;
  EdgeDetector detector;
  const std::vector<EdgeLine> lines = scene.Run(detector);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mClass, 3);
  EXPECT_EQ(lines[0].mSegments, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(lines[0].mPairs, (std::vector<int32_t>{1, 2}));  // (0, 1) then (0, 2), left to right
  std::vector<TorsoLine> out(1);
  detector.GetLines(out);
  ASSERT_EQ(out.size(), 2u);
  const TorsoLine& l = out[1];
  EXPECT_EQ(std::min(l.mX0, l.mX1), 0.0f);
  EXPECT_EQ(std::max(l.mX0, l.mX1), 96.0f);
  EXPECT_EQ(l.mY0, 32.0f);
  EXPECT_EQ(l.mY1, 32.0f);
  EXPECT_EQ(l.mZ0, 0.5f);
  EXPECT_EQ(l.mZ1, 0.5f);
  EXPECT_EQ(l.mR, 0.0f);
  EXPECT_EQ(l.mG, 1.0f);
  EXPECT_EQ(l.mB, 1.0f);
}

// "clear": the segments along the line take the smaller prior of the line's ends (90 at the left end,
// 150 at the right end, read at column 95); others keep theirs.
TEST(EdgeDetectorTest, ClearLowersSegmentsOnTheLine) {
  HorizonScene scene;
  EdgeDetector detector;
  detector.SetParams(Mode("clear"));
  EXPECT_TRUE(detector.IsClearing());
  Image prior = Prior(96, 64, [](int x, int y) -> uint8_t {
    if (y == 32 && x == 0) return 90;
    if (y == 32 && x == 95) return 150;
    return uint8_t(40 + (x + y) % 200);
  });
  const Image before = prior;
  scene.Run(detector, prior);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      const uint8_t old = before.GetRow(y)[x];
      const bool onLine = !(x >= 10 && x < 20 && y < 10);  // segment 3 is not on the line
      ASSERT_EQ(prior.GetRow(y)[x], onLine ? std::min<uint8_t>(old, 90) : old) << x << "," << y;
    }
  }
}

// "break" changes the graph's "filter" values of the pairs on the line: class 3 halves the distance
// to 1; "discourage" does the same on a copy named "edgemodified".
TEST(EdgeDetectorTest, BreakAndDiscourageWeakenEdgesAcrossTheLine) {
  for (const char* mode : {"break", "discourage"}) {
    HorizonScene scene;
    float* filter = scene.Filter();
    ASSERT_NE(filter, nullptr);
    const int e01 = scene.Edge(0, 1), e02 = scene.Edge(0, 2), e12 = scene.Edge(1, 2), e03 = scene.Edge(0, 3);
    ASSERT_GE(std::min({e01, e02, e12, e03}), 0);
    filter[e01] = 0.0f;
    filter[e02] = 0.5f;
    filter[e12] = 0.25f;
    filter[e03] = 0.125f;
    EdgeDetector detector;
    detector.SetParams(Mode(mode));
    Image prior = Prior(96, 64, [](int, int) { return uint8_t(200); });
    scene.Run(detector, prior);
    const bool copy = std::string(mode) == "discourage";
    const float* changed = copy ? scene.mGraph->GetEdgeWeights("edgemodified", false) : scene.Filter();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed[e01], 0.5f) << mode;
    EXPECT_EQ(changed[e02], 0.75f) << mode;
    EXPECT_EQ(changed[e12], 0.25f) << mode;
    EXPECT_EQ(changed[e03], 0.125f) << mode;
    if (copy) {
      EXPECT_EQ(scene.Filter()[e01], 0.0f);
      EXPECT_EQ(scene.Filter()[e02], 0.5f);
    }
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) ASSERT_EQ(prior.GetRow(y)[x], 200);
  }
}

// A class-4 line sets the value of its pairs to exactly 1.
TEST(EdgeDetectorTest, BreakOnClassFourSetsOne) {
  Scene scene(96, 64, {kBlack, kWhite}, [](int x, int) { return x < 48 ? 0 : 1; });
  scene.Filter()[scene.Edge(0, 1)] = 0.2f;
  EdgeDetector detector;
  detector.SetParams(Mode("break"));
  Image prior = Prior(96, 64, [](int, int) { return uint8_t(7); });
  ASSERT_EQ(scene.Run(detector, prior)[0].mClass, 4);
  EXPECT_EQ(scene.Filter()[scene.Edge(0, 1)], 1.0f);
  std::vector<TorsoLine> out;
  detector.GetLines(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mR, 0.0f);
  EXPECT_EQ(out[0].mG, 1.0f);
  EXPECT_EQ(out[0].mB, 0.0f);
}

// Other texts and "off" set no mode; a prior of another type or size stops after the classification.
TEST(EdgeDetectorTest, ModesAndUnusablePriors) {
  EdgeDetector detector;
  for (const char* text : {"off", "clear break", "Clear", "breaks", ""}) {
    detector.SetParams(Mode(text));
    EXPECT_FALSE(detector.IsClearing() || detector.IsBreaking() || detector.IsDiscouraging()) << text;
  }
  detector.SetParams(Mode("discourage"));
  EXPECT_TRUE(detector.IsDiscouraging());
  detector.SetParams(Variant());
  EXPECT_FALSE(detector.IsDiscouraging());

  HorizonScene scene;
  detector.SetParams(Mode("clear"));
  Image wrongSize = Prior(95, 64, [](int, int) { return uint8_t(200); });
  Image wrongType(96, 64, PixelFormat_UInt16);
  for (Image* prior : {&wrongSize, &wrongType}) {
    const Image before = *prior;
    EXPECT_EQ(scene.Run(detector, *prior).size(), 1u);
    EXPECT_EQ(std::memcmp(prior->GetRow(0), before.GetRow(0), size_t(prior->GetStride())), 0);
  }
  // A graph whose labels are not the frame's size gives no lines.
  const Image bigger = testing::MakeRGB(100, 64, 0, 0, 0);
  Image prior = Prior(100, 64, [](int, int) { return uint8_t(200); });
  detector.Apply(ImageView<vekBGR>(bigger), scene.mGraph.get(), prior);
  EXPECT_TRUE(detector.GetEdgeLines().empty());
  detector.Apply(ImageView<vekBGR>(bigger), nullptr, prior);
  EXPECT_TRUE(detector.GetEdgeLines().empty());
}

// The superpixels of the astronaut photo: every kept line follows flagged cracks between unlike
// segments, and "clear" only lowers the prior, segment by segment.
TEST(EdgeDetectorTest, RealSuperpixelsOfAPhoto) {
  VEK_REQUIRE_TEST_DATA(path, ::vek::testing::data::kAstronaut);
  const Image frame = testing::LoadPhotoRGB(::vek::testing::data::kAstronaut, 320, 180);
  ASSERT_TRUE(frame.IsValid());
  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(CreateSLICSegmentation(320, 180), true));
  ASSERT_TRUE(graph);
  graph->Segment(ImageView<vekBGR>(frame), 1000, false);
  ASSERT_GT(graph->GetSegmentCount(), 500);

  EdgeDetector detector;
  detector.SetParams(Mode("clear"));
  Image prior = Prior(320, 180, [](int x, int y) { return uint8_t(255 - (x + y) % 64); });
  const Image before = prior;
  detector.Apply(ImageView<vekBGR>(frame), graph.get(), prior);
  const std::vector<EdgeLine>& lines = detector.GetEdgeLines();
  ASSERT_FALSE(lines.empty());
  LabelView labels;
  graph->GetLabelView(labels);
  SegmentRecord** records = graph->GetSegments();
  const int count = graph->GetSegmentCount();
  int lowered = 0;
  std::vector<int> classes(5);
  for (const EdgeLine& line : lines) {
    ++classes[size_t(line.mClass)];
    EXPECT_GT(line.mWeight, 0.0f);
    for (int32_t key : line.mPairs) {
      const int a = key >> 16, b = key & 0xFFFF;
      ASSERT_LT(a, b);
      ASSERT_LT(b, count);
      int d2 = 0;
      for (int c = 0; c < 3; ++c) d2 += (records[a]->mColour[c] - records[b]->mColour[c]) * (records[a]->mColour[c] - records[b]->mColour[c]);
      EXPECT_GT(d2, 1648) << a << "-" << b;  // at least weak: similarity below 0.2
    }
  }
  EXPECT_EQ(classes[0], 0);
  std::vector<TorsoLine> out;
  detector.GetLines(out);
  EXPECT_EQ(out.size(), lines.size());
  // Per segment, every pixel is either unchanged or lowered to one common cap.
  std::vector<int> cap(size_t(count), 256);
  for (int y = 0; y < 180; ++y) {
    const uint16_t* l = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    for (int x = 0; x < 320; ++x) {
      const int old = before.GetRow(y)[x], now = prior.GetRow(y)[x];
      ASSERT_LE(now, old);
      if (now < old) {
        ++lowered;
        if (cap[l[x]] == 256) cap[l[x]] = now;
        ASSERT_EQ(now, cap[l[x]]);
      }
    }
  }
  if (classes[2] + classes[3] + classes[4] > 0) {
    EXPECT_GT(lowered, 0);
  }
}

}  // namespace
}  // namespace vek::gfx
