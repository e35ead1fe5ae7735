// The template torso model: its shape geometry, settings and outputs against values worked out from
// the shape's rules, the cost on a tiny two-colour frame by hand, the random moves against the base
// generator's own draws, and whole fits of the made head-and-shoulders video.
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"

#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"

#include "vek/PixelFormat.h"
#include "vek/Random.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace vek::gfx {
namespace {

Variant Settings(std::initializer_list<std::pair<const char*, Variant>> inEntries) {
  Variant settings(Variant::kStringMap);
  for (const auto& entry : inEntries) settings[entry.first] = entry.second;
  return settings;
}

bool AllZero(const Image& inImage, int inWidth, int inHeight) {
  if (int(inImage.GetWidth()) != inWidth || int(inImage.GetHeight()) != inHeight) return false;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth * inImage.GetBytesPerPixel(); ++x)
      if (inImage.GetRow(y)[x] != 0) return false;
  return true;
}

// The 16 moving parameters and the hip drops, in order.
std::vector<double> Parameters(const torso2::TorsoShape& inShape) {
  return {inShape.mFaceU,           inShape.mFaceV,
          inShape.mFaceRadius,      inShape.mCrownU,
          inShape.mCrownV,          inShape.mCrownRadius,
          inShape.mNeckHalfWidth,   inShape.mNeckLength,
          inShape.mLeftShoulderHalfWidth, inShape.mLeftShoulderDrop,
          inShape.mLeftHipHalfWidth,      inShape.mRightShoulderHalfWidth,
          inShape.mRightShoulderDrop,     inShape.mRightHipHalfWidth,
          inShape.mLeftHipDrop,     inShape.mRightHipDrop};
}

// A shape with no head or neck: S at (4, -10), shoulders 1 row lower at S.x - left and S.x + right,
// hips straight below them, so every row of an 8 x 8 image spans [4 - left, 4 + right).
torso2::TorsoShape Column(double inLeft, double inRight) {
  torso2::TorsoShape shape;
  shape.mFaceX = shape.mSmoothX = 4.0;
  shape.mFaceY = shape.mSmoothY = -10.0;
  shape.mFaceWidth = 4.0;
  shape.mFaceHeight = 4.0;
  shape.mLeftShoulderHalfWidth = shape.mLeftHipHalfWidth = inLeft;
  shape.mRightShoulderHalfWidth = shape.mRightHipHalfWidth = inRight;
  shape.mLeftShoulderDrop = shape.mRightShoulderDrop = 1.0;
  shape.mLeftHipDrop = shape.mRightHipDrop = 100.0;
  return shape;
}

class Torso2ModelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

TEST_F(Torso2ModelTest, BeforeAnyFitEveryMaskIsEmpty) {
  std::unique_ptr<Torso2Model> model(CreateTorso2Model(TorsoQuantizer::Kind_RGB));
  ASSERT_TRUE(model);
  Image images[6];
  model->GetTrimap(images[0]);
  model->GetTrimap4(images[1]);
  model->GetShapeMask(images[2]);
  model->GetRefinedTrimap(images[3], 0);
  model->GetProbabilityImage(images[4], true);
  model->GetTorsoMask(images[5]);
  for (const Image& image : images) {
    EXPECT_EQ(image.GetFormat(), PixelFormat_UInt8);
    EXPECT_TRUE(AllZero(image, 32, 32));
  }
  Rect face{1, 2, 3, 4}, head{5, 6, 7, 8};
  model->GetTorsoRect(face);
  model->GetHeadRect(head);
  EXPECT_EQ(face.x0, 1);
  EXPECT_EQ(head.y1, 8);
  std::vector<TorsoLine> lines;
  model->GetLines(lines);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Torso2ModelTest, ConfigureReadsItsSettings) {
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  model.Configure(Settings({}));
  EXPECT_DOUBLE_EQ(model.mFacePriorWeight, 0.066);
  EXPECT_EQ(model.mLevels, 32);
  EXPECT_EQ(model.mQuantizer.GetLevels(), 32);
  EXPECT_EQ(model.mQuantizer.GetTextureLevels(), 16);
  EXPECT_EQ(model.mPasses, 16);
  EXPECT_EQ(model.mCandidates, 7);
  EXPECT_FLOAT_EQ(model.mShrink, 0.1f);
  EXPECT_FLOAT_EQ(model.mExpand, 0.1f);
  struct Case {
    int mCost;
    double mPrior;
  };
  for (const Case& c : {Case{0, 0.99}, Case{100, 0.01}, Case{75, 0.25}, Case{-5, 0.99}, Case{150, 0.01}, Case{40, 0.6}}) {
    model.Configure(Settings({{"torsoBgFixedCost", c.mCost}}));
    EXPECT_DOUBLE_EQ(model.mBackgroundPrior, c.mPrior) << c.mCost;
  }
  model.Configure(Settings({{"torsoTemplateWeight", 0}, {"triMapShrink", 25}, {"triMapExpand", 5},
                            {"torsoRansacMajor", 3}, {"torsoRansacMinor", 4}}));
  EXPECT_EQ(model.mFacePriorWeight, 0.0);
  EXPECT_FLOAT_EQ(model.mShrink, 0.25f);
  EXPECT_FLOAT_EQ(model.mExpand, 0.05f);
  EXPECT_EQ(model.mPasses, 3);
  EXPECT_EQ(model.mCandidates, 4);

  // The same level count resets nothing; another resets every histogram to the new bin count.
  model.mImageHistogram.GetCounts()[3] = 9;
  model.SetHistogramLevels(32);
  EXPECT_EQ(model.mImageHistogram.GetCounts()[3], 9);
  model.SetHistogramLevels(0);
  EXPECT_EQ(model.mLevels, 32);
  model.SetHistogramLevels(8);
  EXPECT_EQ(model.mImageHistogram.GetSize(), 512);
  EXPECT_EQ(model.mImageHistogram.GetCounts()[3], 0);
  // A level count whose bins would overflow the histogram index is refused.
  model.SetHistogramLevels(5000);
  EXPECT_EQ(model.mLevels, 8);
}

// An upright shape (smoothed x = face x gives theta = 0) from W = 20, H = 30 at face (50, 40): the
// points follow by adding the offsets directly.
TEST_F(Torso2ModelTest, PlacingAnUprightShape) {
  torso2::TorsoShape shape;
  shape.mFaceX = shape.mSmoothX = 50.0;
  shape.mFaceY = shape.mSmoothY = 40.0;
  shape.mFaceWidth = 20.0;
  shape.mFaceHeight = 30.0;
  shape.Init(20.0, 30.0);
  shape.Place(100, 120);
  EXPECT_DOUBLE_EQ(shape.mTurn[0], 1.0);
  EXPECT_DOUBLE_EQ(shape.mTurn[2], 0.0);
  EXPECT_DOUBLE_EQ(shape.mP1[0], 50.0);
  EXPECT_DOUBLE_EQ(shape.mP1[1], 40.0);
  EXPECT_DOUBLE_EQ(shape.mP2[1], 31.0);  // 40 - 0.3 * 30
  EXPECT_DOUBLE_EQ(shape.mS[1], 49.0);   // 40 + 0.3 * 30
  EXPECT_DOUBLE_EQ(shape.mL1[0], 30.0);  // 50 - 20
  EXPECT_DOUBLE_EQ(shape.mL1[1], 59.5);  // 49 + 0.35 * 30
  EXPECT_DOUBLE_EQ(shape.mR2[0], 75.0);  // 50 + 1.25 * 20
  EXPECT_DOUBLE_EQ(shape.mR2[1], 109.0);  // 49 + 2 * 30
  // Worked rows (truncation toward zero of each part's ends, then clamping to [0, 100]).
  int32_t left, right;
  shape.RowSpan(22, 100, left, right);
  EXPECT_EQ(left, 45);   // 50 - 4.359
  EXPECT_EQ(right, 54);  // 50 + 4.359
  shape.RowSpan(36, 100, left, right);
  // Crown disc: 50 -+ sqrt(100 - 25) = 50 -+ 8.660; face disc: 50 -+ sqrt(64 - 16) = 50 -+ 6.928;
  // between discs: 40 + (36 - 31) / 9 * 2 = 41.11 and 60 - 1.11 = 58.89.
  EXPECT_EQ(left, 41);
  EXPECT_EQ(right, 58);
  shape.RowSpan(54, 100, left, right);
  // Torso: 50 - 20 * 5 / 10.5 = 40.476 and 59.524; neck 44 and 56.
  EXPECT_EQ(left, 40);
  EXPECT_EQ(right, 59);
  shape.RowSpan(80, 100, left, right);
  // L1 -> L2 from (30, 59.5) to (25, 109): 30 - 5 * 20.5 / 49.5 = 27.93; right 72.07.
  EXPECT_EQ(left, 27);
  EXPECT_EQ(right, 72);
  shape.RowSpan(119, 100, left, right);
  EXPECT_EQ(left, 25);
  EXPECT_EQ(right, 75);
  shape.RowSpan(20, 100, left, right);
  EXPECT_GE(left, right);

  // The neck band alone reaches the bottom row when the hips end higher; a shape past the right edge
  // is clipped there.
  shape.mLeftHipDrop = shape.mRightHipDrop = 10.0;
  shape.mLeftHipHalfWidth = shape.mRightHipHalfWidth = 2.0;
  shape.Place(100, 120);
  shape.RowSpan(119, 100, left, right);
  EXPECT_EQ(left, 44);
  EXPECT_EQ(right, 56);
  shape.mFaceX = shape.mSmoothX = 95.0;
  shape.Place(100, 120);
  shape.RowSpan(119, 100, left, right);
  EXPECT_EQ(left, 89);
  EXPECT_EQ(right, 100);
}

// A face left of where it usually is leans the body axis towards the smoothed column.
TEST_F(Torso2ModelTest, TiltTowardsTheSmoothedColumn) {
  torso2::TorsoShape shape;
  shape.mFaceX = 40.0;
  shape.mSmoothX = 70.0;
  shape.mFaceY = shape.mSmoothY = 50.0;
  shape.mFaceWidth = shape.mFaceHeight = 20.0;
  shape.Init(20.0, 20.0);
  shape.Place(100, 80);
  // theta = atan2(30, 30) = 45 degrees.
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(shape.mTurn[0], r, 1e-12);
  EXPECT_NEAR(shape.mTurn[1], -r, 1e-12);
  EXPECT_NEAR(shape.mTurn[2], r, 1e-12);
  // Crown offset (0, -6) turns to (-6 r, -6 r); S = P1 + 6 (r, r).
  EXPECT_NEAR(shape.mP2[0], 40.0 - 6 * r, 1e-9);
  EXPECT_NEAR(shape.mP2[1], 50.0 - 6 * r, 1e-9);
  EXPECT_NEAR(shape.mS[0], 40.0 + 6 * r, 1e-9);
  EXPECT_NEAR(shape.mS[1], 50.0 + 6 * r, 1e-9);
}

TEST_F(Torso2ModelTest, GrowingAndShrinking) {
  torso2::TorsoShape shape;
  shape.mFaceWidth = 20.0;
  shape.mFaceHeight = 40.0;
  shape.Init(20.0, 40.0);
  torso2::TorsoShape grown = shape, shrunk = shape;
  grown.Grow(0.5);
  shrunk.Grow(-0.5);
  // k = 0.5: radii and neck x 1.5; crown v -12 - 7; neck 12 - 15; drops 14 + 10; shoulders 20 + 2.5;
  // hips 25 + 1.5. k = -0.5: x 0.5; crown v -12 + 7; neck 12 + 10; drops 14 + 10; shoulders 20 - 2.5.
  const std::vector<double> expectedGrown = {0, 0, 12, 0, -19, 15, 9, -3, 22.5, 24, 26.5, 22.5, 24, 26.5, 80, 80};
  const std::vector<double> expectedShrunk = {0, 0, 4, 0, -5, 5, 3, 22, 17.5, 24, 23.5, 17.5, 24, 23.5, 80, 80};
  const std::vector<double> g = Parameters(grown), s = Parameters(shrunk);
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_DOUBLE_EQ(g[i], expectedGrown[i]) << i;
    EXPECT_DOUBLE_EQ(s[i], expectedShrunk[i]) << i;
  }
}

// 8 x 8: columns 0-3 one colour (A), 4-7 another (B), two bins with 32 pixels each. With f = 0.25
// each inside pixel costs ln 3.
TEST_F(Torso2ModelTest, CostOfATwoColourImageByHand) {
  Image frame = testing::MakeRGB(8, 8, 10, 200, 30);
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) testing::SetPixel(frame, x, y, 200, 20, 220);
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  // No face: only the bins of the frame are made.
  EXPECT_FALSE(model.Fit(frame, {}));
  EXPECT_EQ(model.mImageHistogram.GetTotal(), 64);
  ASSERT_EQ(model.mBinListCount, 2);
  EXPECT_EQ(model.mImageHistogram.GetCounts()[model.mBinList[0]], 32);
  EXPECT_FALSE(model.mValid);

  struct Case {
    double mLeft, mRight;
    double mCost;
  };
  const double ln3 = std::log(3.0);
  const Case cases[] = {
      // [2, 6): 16 A and 16 B inside, 16 and 16 outside.
      {2, 2, 32 * ln3 + 2 * 32 * std::log(32.0) - 4 * 16 * std::log(16.0)},
      // [1, 6): 24 A and 16 B inside; 8 A and 16 B outside.
      {3, 2, 40 * ln3 + 24 * std::log(24.0) + 40 * std::log(40.0) - 24 * std::log(24.0) - 8 * std::log(8.0) -
                 2 * 16 * std::log(16.0)},
      // Every pixel inside, or none: no likelihood to compare.
      {10, 10, 1e40},
      {0, 0, 1e40},
  };
  for (const Case& c : cases) {
    torso2::TorsoShape shape = Column(c.mLeft, c.mRight);
    TorsoHistogram histogram(&model.mQuantizer);
    EXPECT_NEAR(model.Cost(shape, histogram), c.mCost, 1e-9 * std::max(1.0, std::fabs(c.mCost))) << c.mLeft;
  }
}

// Each parameter is clamped, then moved by its group's scale towards lo + (hi - lo) r / 32767 with r
// the next draw of the base generator, one draw per parameter even at scale 0.
TEST_F(Torso2ModelTest, PerturbDrawsOncePerParameterInTableOrder) {
  torso2::TorsoShape shape;
  shape.mFaceWidth = 10.0;
  shape.mFaceHeight = 20.0;
  shape.Init(10.0, 20.0);
  shape.mFaceU = -9.0;                 // below -4: clamped
  shape.mCrownV = 0.0;                 // above -4: clamped
  shape.mLeftShoulderHalfWidth = 30;   // above 17.5
  shape.mRightHipHalfWidth = 40;       // above 30
  SeedRand15(4242);
  int r[15];
  for (int& v : r) v = Rand15();
  const double lows[14] = {-4, 0, 3, -5, -10, 4, 0.5, 0, 10, 2, -1, 10, 2, -1};
  const double highs[14] = {4, 15, 10, 5, -4, 10, 5, 10, 17.5, 15, 30, 17.5, 15, 30};
  const std::vector<double> before = Parameters(shape);
  const int groups[14] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 3, 3, 3};
  // Pass 1: neck and left side at scale 0.5; head and right side at 0.
  const double scales[4] = {0.0, 0.5, 0.5, 0.0};
  std::vector<double> expected(before);
  for (int i = 0; i < 14; ++i) {
    double low = lows[i];
    if (i == 10) low = expected[8];
    if (i == 13) low = expected[11];
    double v = std::min(std::max(expected[size_t(i)], low), highs[i]);
    v += (low + (highs[i] - low) * r[i] / 32767.0 - v) * scales[groups[i]];
    expected[size_t(i)] = v;
  }
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  SeedRand15(4242);
  model.Perturb(shape, 0.5, 1);
  EXPECT_EQ(Rand15(), r[14]);
  const std::vector<double> after = Parameters(shape);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], expected[i], 1e-9) << i;
}

// Which groups each of the 16 default passes moves (head, neck length, left side, right side).
TEST_F(Torso2ModelTest, PassScheduleOfTheMoves) {
  const char* schedule[16] = {"HN", "NL", "H", "HN", "HNL", "NR", "H", "HN",
                              "HNR", "N", "H", "HN", "HN", "NL", "H", "HN"};
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  SeedRand15(77);
  for (int pass = 0; pass < 16; ++pass) {
    torso2::TorsoShape shape;
    shape.mFaceWidth = 10.0;
    shape.mFaceHeight = 20.0;
    shape.Init(10.0, 20.0);
    const std::vector<double> before = Parameters(shape);
    model.Perturb(shape, 1.0, pass);
    const std::vector<double> after = Parameters(shape);
    const auto moved = [&](size_t inFirst, size_t inLast) {
      bool any = false;
      for (size_t i = inFirst; i <= inLast; ++i) any = any || after[i] != before[i];
      return any;
    };
    std::string groups;
    if (moved(0, 6)) groups += 'H';
    if (moved(7, 7)) groups += 'N';
    if (moved(8, 10)) groups += 'L';
    if (moved(11, 13)) groups += 'R';
    EXPECT_EQ(groups, schedule[pass]) << pass;
    EXPECT_EQ(after[14], before[14]);
    EXPECT_EQ(after[15], before[15]);
  }
}

class Torso2ModelFitTest : public Torso2ModelTest {
protected:
  void SetUp() override {
    mSequence = std::make_unique<testing::HeadShouldersSequence>(320, 180);
    if (!mSequence->IsValid()) GTEST_SKIP() << "the astronaut and coffee photos are missing";
  }
  bool Fit(Torso2Model& ioModel, int inFrame) {
    const testing::HeadShouldersFrame frame = mSequence->Frame(inFrame);
    return ioModel.Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame));
  }
  std::unique_ptr<testing::HeadShouldersSequence> mSequence;
};

// Without search passes the shape is only clamped (the start shape is in range) and yet valid.
TEST_F(Torso2ModelFitTest, NoPassesOnlyClamps) {
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  model.Configure(Settings({{"torsoRansacMajor", 0}}));
  ASSERT_TRUE(Fit(model, 0));
  EXPECT_TRUE(model.mValid);
  EXPECT_TRUE(model.mHasShape);
  torso2::TorsoShape start;
  const testing::HeadShouldersFrame frame = mSequence->Frame(0);
  start.Init(frame.mFaceWidth, frame.mFaceHeight);
  EXPECT_EQ(Parameters(model.mShape), Parameters(start));
  Rect face;
  model.GetTorsoRect(face);
  EXPECT_EQ(face.x0, int32_t(frame.mFaceX - frame.mFaceWidth / 2));
  EXPECT_EQ(face.y1, int32_t(frame.mFaceY + frame.mFaceHeight / 2));
  Rect head;
  model.GetHeadRect(head);
  const double r = 0.5 * frame.mFaceWidth;
  EXPECT_EQ(head.x0, int32_t(frame.mFaceX - r));
  EXPECT_EQ(head.x1 - head.x0, int32_t(2 * r));
}

// A face of no size after a valid fit refines the old shape on the new frame; the windows stay.
TEST_F(Torso2ModelFitTest, LostFaceRefinesTheOldShape) {
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  model.Configure(Settings({{"torsoTemplateWeight", 0}}));
  ASSERT_TRUE(Fit(model, 0));
  const double smoothX = model.mShape.mSmoothX;
  const testing::HeadShouldersFrame frame = mSequence->Frame(1);
  EXPECT_TRUE(model.Update(ImageView<vekBGR>(frame.mFrame), TorsoFace()));
  EXPECT_EQ(model.mFaceXWindow.GetCount(), 1);
  EXPECT_EQ(model.mShape.mSmoothX, smoothX);
  // A fresh model without a face gives false.
  Torso2Model fresh(TorsoQuantizer::Kind_RGB);
  EXPECT_FALSE(fresh.Update(ImageView<vekBGR>(frame.mFrame), TorsoFace()));
  EXPECT_EQ(fresh.mImageHistogram.GetTotal(), 320 * 180);
}

// The search on one worker (the pool held by the test) repeats itself from one seed. The depth guide
// is left out of the first fit and counts in the second.
TEST_F(Torso2ModelFitTest, OneWorkerIsRepeatableAndGuidesCountFromTheSecondFit) {
  {
    const vek::testing::HeldPool held;
    ASSERT_EQ(held.Workers(), 8);
    Image depth(320, 180, PixelFormat_UInt8);
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) depth.GetWritableRow(y)[x] = y < 100 ? 0 : 255;
    const auto run = [&](bool inDepth, int inFrames) {
      auto model = std::make_unique<Torso2Model>(TorsoQuantizer::Kind_RGB);
      model->Configure(Settings({{"torsoTemplateWeight", 0}}));
      if (inDepth) model->SetDepthForeground(depth, 0.05);
      SeedRand15(2024);
      for (int i = 0; i < inFrames; ++i) EXPECT_TRUE(Fit(*model, i));
      return model;
    };
    const auto a = run(false, 2), b = run(false, 2);
    EXPECT_EQ(Parameters(a->mShape), Parameters(b->mShape));
    EXPECT_EQ(a->mBestCost, b->mBestCost);
    EXPECT_EQ(a->mWorkerCount, 1);
    const auto guided1 = run(true, 1), plain1 = run(false, 1);
    EXPECT_TRUE(guided1->mDepthActive);
    EXPECT_EQ(Parameters(guided1->mShape), Parameters(plain1->mShape));
    const auto guided2 = run(true, 2);
    ASSERT_TRUE(guided2->mDepthActive);
    ASSERT_TRUE(guided2->mValid);
    EXPECT_NE(Parameters(guided2->mShape), Parameters(a->mShape));
    // The depth reward: weight x the depth values above 128 inside the shape.
    TorsoHistogram histogram(&guided2->mQuantizer);
    torso2::TorsoShape shape = guided2->mShape;
    const double rewarded = guided2->Cost(shape, histogram);
    int64_t inside = 0;
    for (int y = 100; y < 180; ++y) {
      int32_t left, right;
      shape.RowSpan(y, 320, left, right);
      if (left < right) inside += right - left;
    }
    histogram.ClearBins(guided2->mBinList.data(), guided2->mBinListCount);
    guided2->mDepthActive = false;
    EXPECT_NEAR(guided2->Cost(shape, histogram) - rewarded, 0.05 * 255 * double(inside), 1e-6);
  }
  // A depth image of another type is not used.
  Torso2Model wrong(TorsoQuantizer::Kind_RGB);
  wrong.SetDepthForeground(testing::MakeRGB(320, 180, 255, 255, 255), 1.0);
  EXPECT_TRUE(Fit(wrong, 0));
  EXPECT_FALSE(wrong.mDepthActive);
}

// On all workers: after five frames of the made video the hard mask covers the person.
TEST_F(Torso2ModelFitTest, FitsTheMadePerson) {
  Torso2Model model(TorsoQuantizer::Kind_RGB);
  model.Configure(Settings({}));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Fit(model, i));
  EXPECT_GT(model.mWorkerCount, 1);
  Image mask;
  model.GetTorsoMask(mask);
  const double iou = testing::MaskIoU(mask, mSequence->Frame(4).mCutOut);
  EXPECT_GE(iou, 0.8);

  // The tri-map: its core inside the mask, the mask inside its unknown band; slots 4 and 5 repeat
  // 2 and 3; the soft mask rises towards the core.
  Image trimap, soft, again, soft2;
  model.GetTrimap(trimap);
  model.GetShapeMask(again);
  model.GetTrimap4(soft);
  model.GetRefinedTrimap(soft2, 1);
  for (int y = 0; y < 180; ++y) {
    ASSERT_EQ(std::memcmp(trimap.GetRow(y), again.GetRow(y), 320), 0);
    ASSERT_EQ(std::memcmp(soft.GetRow(y), soft2.GetRow(y), 320), 0);
    for (int x = 0; x < 320; ++x) {
      const uint8_t t = trimap.GetRow(y)[x], m = mask.GetRow(y)[x], s = soft.GetRow(y)[x];
      ASSERT_TRUE(t == 0 || t == 128 || t == 255);
      if (t == 255) ASSERT_EQ(m, 255) << x << "," << y;
      if (m == 255) ASSERT_NE(t, 0) << x << "," << y;
      ASSERT_EQ(s % 32, s == 0 ? 0 : 31) << x << "," << y;
      if (t == 255) ASSERT_EQ(s, 255);
    }
  }

  std::vector<TorsoLine> lines;
  model.GetLines(lines);
  ASSERT_GT(lines.size(), 40u);
  // After the outline: the polygon (4 yellow), crosses and boxes (2 + 2 + 4 + 2 + 4), 3 turned boxes.
  const size_t outline = lines.size() - 30;
  EXPECT_EQ(lines[outline].mR, 1.0f);
  EXPECT_EQ(lines[outline].mB, 0.0f);
  EXPECT_EQ(lines[outline].mX0, float(model.mShape.mS[0]));
  EXPECT_EQ(lines[outline + 4].mX0, float(model.mShape.mSmoothX - 10));
  EXPECT_EQ(lines[outline + 6].mG, 0.5f);
  for (size_t i = 0; i < outline; ++i) {
    EXPECT_EQ(lines[i].mG, 0.0f);
    EXPECT_EQ(lines[i].mZ0, 0.5f);
  }

  // Bin colours: inside-heavy bins are light in red and green, the outline dark.
  Image cells;
  model.GetCellImage(ImageView<vekBGR>(), cells, false);
  ASSERT_EQ(cells.GetFormat(), PixelFormat_RGB);
  int32_t left, right;
  model.mShape.RowSpan(150, 320, left, right);
  ASSERT_LT(left, right);
  EXPECT_EQ(cells.GetRow(150)[3 * left], 0);
  EXPECT_EQ(cells.GetRow(150)[3 * left + 2], 0);
  model.GetCellImage(ImageView<vekBGR>(), cells, true);
  EXPECT_TRUE(model.mBinColoursReady);
}

// The search's work is its candidates' bins and pixels: the default 112 candidates at 320 x 180
// take the pool, 3 candidates at 64 x 48 are left to the calling thread, where the search repeats
// itself from one seed whatever the pool's size.
class Torso2ModelWorkers : public vek::testing::WorkerCountTest {};

TEST_P(Torso2ModelWorkers, LongSearchesTakeThePoolAndShortOnesRepeatOnTheCallingThread) {
  const int workers = int(GetParam());
  struct Case {
    int width, height, passes, candidates;
    bool pooled;
  };
  for (const Case& c : {Case{320, 180, 16, 7, true}, Case{64, 48, 1, 3, false}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    testing::HeadShouldersSequence sequence(c.width, c.height);
    if (!sequence.IsValid()) GTEST_SKIP() << "the astronaut and coffee photos are missing";
    auto fit = [&] {
      auto model = std::make_unique<Torso2Model>(TorsoQuantizer::Kind_RGB);
      model->Configure(Settings({{"torsoTemplateWeight", 0}, {"torsoRansacMajor", c.passes},
                                 {"torsoRansacMinor", c.candidates}}));
      SeedRand15(31);
      for (int i = 0; i < 2; ++i) {
        const testing::HeadShouldersFrame frame = sequence.Frame(i);
        EXPECT_TRUE(model->Update(ImageView<vekBGR>(frame.mFrame), testing::TorsoFaceOf(frame)));
      }
      return model;
    };
    const auto pooled = fit();
    EXPECT_EQ(pooled->mWorkerCount, c.pooled && workers >= 2 ? workers : 1);
    if (c.pooled) continue;
    const auto alone = vek::testing::OnCallingThreadOnly(fit);
    EXPECT_EQ(Parameters(pooled->mShape), Parameters(alone->mShape));
    EXPECT_EQ(pooled->mBestCost, alone->mBestCost);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, Torso2ModelWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
