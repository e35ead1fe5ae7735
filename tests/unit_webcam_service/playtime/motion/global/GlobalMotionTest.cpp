// The two-view global motion estimator: model evaluation and change, the step and border rules,
// the robust solve on hand-made motion data, the checks on a finished model, and whole analyses of
// real photos resampled by known motions (the quadratic one too) and of a frame with too little
// texture for the richer models, each on pools of 1, 2 and 8 workers.
#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::MakeImage;
using vek::testing::OnCallingThreadOnly;
using vek::testing::SamePixels;

GlobalMotionModel SampleModel(int32_t inType, int32_t inAchieved) {
  GlobalMotionModel model;
  model.mType = inType;
  model.mAchievedType = inAchieved;
  model.mCentreX = 10.0;
  model.mCentreY = 20.0;
  const double x[6] = {1.0, 1.1, 0.2, 0.01, 0.02, 0.03}, y[6] = {-2.0, 0.1, 0.9, 0.04, 0.05, 0.06};
  std::copy(x, x + 6, model.mX);
  std::copy(y, y + 6, model.mY);
  model.mOffset = 5.0;
  return model;
}

// At (14, 17): dx = 4, dy = -3. Linear part (14.8, 15.7); the quadratic terms add (0.19, 0.58).
TEST(GlobalMotionModel, QuadraticTermsOnlyForTypeOrAchievedTypeSeven) {
  const struct {
    int32_t type, achieved;
    double x, y;
  } cases[] = {{5, 8, 14.8, 15.7}, {1, 5, 14.8, 15.7}, {7, 8, 14.99, 16.28}, {6, 7, 14.99, 16.28}};
  for (const auto& c : cases) {
    double x, y;
    EvaluateModel(SampleModel(c.type, c.achieved), 14.0, 17.0, x, y);
    EXPECT_NEAR(x, c.x, 1e-12) << c.type << "/" << c.achieved;
    EXPECT_NEAR(y, c.y, 1e-12) << c.type << "/" << c.achieved;
  }
}

// 640 x 360: x weights (1, 160, 160, 640²/12, 14400, 10800), y weights (1, 90, 90, 640²/12, 14400,
// 10800). The offset never counts.
TEST(GlobalMotionModel, ChangeWeighsTheCoefficientsOfTheType) {
  SimplifiedTwoViewGlobalMotion motion;
  ASSERT_TRUE(motion.CanAnalyse(640, 360));
  GlobalMotionModel a, zero;
  const double x[6] = {1.0, 0.01, 0.02, 1e-5, 2e-5, 3e-5}, y[6] = {-2.0, 0.03, 0.04, 4e-5, 5e-5, 6e-5};
  std::copy(x, x + 6, a.mX);
  std::copy(y, y + 6, a.mY);
  a.mOffset = 9.0;
  const struct {
    int32_t type;
    double change;
  } cases[] = {{1, 3.0}, {2, 3.0}, {3, 14.1}, {6, 14.1}, {7, 17.786666666666667}};
  for (const auto& c : cases) {
    EXPECT_NEAR(motion.ModelChange(a, zero, c.type), c.change, 1e-9) << c.type;
    EXPECT_NEAR(motion.ModelChange(zero, a, c.type), c.change, 1e-9) << c.type;
  }
}

TEST(GlobalMotionConfiguration, StepAndBorderFollowTheFrameSize) {
  const struct {
    int width, height, step, border;
  } cases[] = {{640, 360, 5, 10}, {320, 180, 4, 10}, {24, 24, 1, 3}, {10, 10, 1, 10}};
  for (const auto& c : cases) {
    SimplifiedTwoViewGlobalMotion motion;
    EXPECT_TRUE(motion.CanAnalyse(c.width, c.height));
    EXPECT_EQ(motion.GetStep(), c.step) << c.width << "x" << c.height;
    EXPECT_EQ(motion.GetBorder(), c.border) << c.width << "x" << c.height;
  }
}

TEST(GlobalMotionConfiguration, SmallBorderSticksAndSetStepClamps) {
  SimplifiedTwoViewGlobalMotion motion;
  motion.SetStep(2);  // before any configuration: nothing
  EXPECT_EQ(motion.GetStep(), 5);
  EXPECT_FALSE(motion.IsConfigured());
  ASSERT_TRUE(motion.CanAnalyse(24, 24));
  ASSERT_TRUE(motion.CanAnalyse(640, 360));
  EXPECT_EQ(motion.GetBorder(), 3);
  EXPECT_EQ(motion.GetStep(), 5);  // 126 x 70 samples
  motion.SetStep(0);
  EXPECT_EQ(motion.GetStep(), 1);
  motion.SetStep(25);
  EXPECT_EQ(motion.GetStep(), 10);  // 63 x 35 samples keep it
  // A mode set directly is the stored one: configuring again changes nothing.
  ASSERT_TRUE(motion.SetMode(5));
  ASSERT_TRUE(motion.CanAnalyse(640, 360));
  EXPECT_EQ(motion.GetStep(), 10);
  EXPECT_EQ(motion.GetMode(), 5);
}

// A fresh estimator already holds the size 0 x 0 and mode 1; configuring exactly that first must
// still make the worker slots the fits of a later size write into.
TEST(GlobalMotionConfiguration, EmptySizeFirstStillPreparesTheFits) {
  SimplifiedTwoViewGlobalMotion motion;
  ASSERT_TRUE(motion.Configure(0, 0, 1));
  EXPECT_TRUE(motion.IsConfigured());
  const Image previous = vek::testing::SmoothTexture(96, 64, PixelFormat_UInt8, 5);
  const Image current = MakeImage(96, 64, PixelFormat_UInt8, [&](int x, int y, int) {
    return previous.GetRow(y)[std::min(x + 1, 95)];
  });
  Image output = MakeImage(96, 64, PixelFormat_UInt8, [](int, int, int) { return uint8_t(0); });
  ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
  EXPECT_NEAR(motion.GetCurrentModel().mX[0], 1.0, 0.1);
}

// Hand-made motion data on a 24 x 24 estimator (border 3, step 1: grid 3..20 in both directions).
class GlobalMotionSolve : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
    ASSERT_TRUE(mMotion.CanAnalyse(24, 24));
    ASSERT_EQ(mMotion.GetBandCount(), GetParam());
    Image& data = mMotion.MotionData();
    data.Allocate(24, 24, PixelFormat_RGB32f);
    data.Clear();
  }

  // Sample i of the grid, row by row.
  void Set(int inIndex, float inGx, float inGy, float inResidual) {
    const int x = 3 + inIndex % 18, y = 3 + inIndex / 18;
    float* p = reinterpret_cast<float*>(mMotion.MotionData().GetWritableRow(y)) + 3 * x;
    p[0] = inGx;
    p[1] = inGy;
    p[2] = inResidual;
  }

  GlobalMotionModel Start(int32_t inType) const {
    GlobalMotionModel model;
    model.mType = inType;
    model.mCentreX = 12.0;
    model.mCentreY = 12.0;
    return model;
  }

  SimplifiedTwoViewGlobalMotion mMotion;
};

// min (r + J p)² summed + |p|² for seven samples J = (2, 0, 1), r = -4: (I + 7 J Jᵀ) p = 28 J, and
// J is an eigenvector of eigenvalue 36, so p = 28 J / 36 = (14/9, 0, 7/9).
TEST_P(GlobalMotionSolve, TranslationIsTheRidgeSolution) {
  for (int i = 0; i < 7; ++i) Set(i * 5, 2.0f, 0.0f, -4.0f);
  GlobalMotionModel model = Start(1);
  ASSERT_TRUE(mMotion.EstimateIrls(model, false, 1000.0));
  EXPECT_NEAR(model.mX[0], 14.0 / 9.0, 1e-6);
  EXPECT_NEAR(model.mY[0], 0.0, 1e-9);
  EXPECT_NEAR(model.mOffset, 7.0 / 9.0, 1e-6);
  EXPECT_DOUBLE_EQ(model.mInlierRatio, 1.0);
  EXPECT_EQ(model.mCentreX, 12.0);
}

// A solve needs more than twice as many inliers as parameters. Samples with a zero residual or
// without a derivative of 1 are no candidates, so they change neither the count nor the ratio.
TEST_P(GlobalMotionSolve, InlierCountDecides) {
  const struct {
    int32_t type;
    int inliers;
    bool solved;
  } cases[] = {{1, 6, false}, {2, 7, true},   {3, 8, false},  {4, 9, true},
               {5, 12, false}, {6, 13, true}, {7, 24, false}, {7, 25, true}};
  for (const auto& c : cases) {
    Image& data = mMotion.MotionData();
    data.Clear();
    for (int i = 0; i < c.inliers; ++i) Set(i, 2.0f + float(i % 3), 1.0f + float(i % 2), 3.0f + float(i % 5));
    for (int i = c.inliers; i < c.inliers + 20; ++i) Set(i, 5.0f, -4.0f, 0.0f);
    for (int i = c.inliers + 20; i < c.inliers + 40; ++i) Set(i, 0.99f, -0.5f, 7.0f);
    GlobalMotionModel model = Start(c.type);
    EXPECT_EQ(mMotion.EstimateIrls(model, false, 1000.0), c.solved) << c.type << " " << c.inliers;
    if (c.solved) {
      EXPECT_DOUBLE_EQ(model.mInlierRatio, 1.0) << c.type;
      EXPECT_TRUE(c.type <= 2 || model.mOffset == 0.0) << c.type;
    }
  }
}

// Tukey weights at scale 1.1 x sigma: with sigma 10 a residual of 40 weighs 0 before and after
// the increment, so seven such samples are candidates that change nothing but the ratio.
TEST_P(GlobalMotionSolve, OutliersLoseTheirWeight) {
  for (int i = 0; i < 7; ++i) Set(i, 2.0f, 1.0f, 2.0f);
  GlobalMotionModel alone = Start(1);
  ASSERT_TRUE(mMotion.EstimateIrls(alone, true, 10.0));
  EXPECT_DOUBLE_EQ(alone.mInlierRatio, 1.0);
  for (int i = 7; i < 14; ++i) Set(i, 2.0f, 1.0f, 40.0f);
  GlobalMotionModel model = Start(1);
  ASSERT_TRUE(mMotion.EstimateIrls(model, true, 10.0));
  EXPECT_DOUBLE_EQ(model.mInlierRatio, 0.5);
  EXPECT_EQ(model.mX[0], alone.mX[0]);
  EXPECT_EQ(model.mY[0], alone.mY[0]);
  EXPECT_EQ(model.mOffset, alone.mOffset);
  EXPECT_LT(model.mX[0], 0.0);  // a positive residual is cancelled by a move towards smaller x
}

INSTANTIATE_TEST_SUITE_P(Pools, GlobalMotionSolve, ::testing::Values(1, 2, 8));

// The last step of a fit: the identity added to the chosen increment, which must have an inlier
// ratio of at least the minimum and stay plausible: no translation beyond 1000 pixels, no other
// coefficient beyond 100 (in absolute form).
TEST(GlobalMotionModel, FinishedModelNeedsEnoughInliersAndPlausibleCoefficients) {
  enum Field { kNone, kX, kY };
  const struct {
    double ratio;
    Field field;
    int index;
    double value;
    bool accepted;
  } cases[] = {
      {0.4, kNone, 0, 0.0, true},      {0.39, kNone, 0, 0.0, false},   {1.0, kX, 0, 1000.0, true},
      {1.0, kX, 0, 1000.5, false},     {1.0, kY, 0, -1000.0, true},    {1.0, kY, 0, -1000.5, false},
      // X1 and Y2 are checked with the identity added: 99 becomes 100, 99.5 becomes 100.5.
      {1.0, kX, 1, 99.0, true},        {1.0, kX, 1, 99.5, false},      {1.0, kX, 1, -101.0, true},
      {1.0, kY, 2, 99.5, false},       {1.0, kY, 2, -101.5, false},    {1.0, kX, 2, 100.0, true},
      {1.0, kX, 2, -100.5, false},     {1.0, kY, 1, 100.5, false},     {1.0, kX, 3, 100.0, true},
      {1.0, kX, 3, 100.5, false},      {1.0, kX, 4, -100.5, false},    {1.0, kX, 5, 100.5, false},
      {1.0, kY, 3, -100.5, false},     {1.0, kY, 4, 100.5, false},     {1.0, kY, 5, 100.0, true},
      {1.0, kY, 5, -100.5, false},
  };
  for (const auto& c : cases) {
    GlobalMotionModel model;
    model.mType = 7;
    model.mInlierRatio = c.ratio;
    model.mX[2] = 0.25;
    model.mY[1] = -0.5;
    if (c.field == kX) model.mX[c.index] = c.value;
    if (c.field == kY) model.mY[c.index] = c.value;
    const GlobalMotionModel before = model;
    const std::string label = std::string(c.field == kX ? "X" : "Y") + std::to_string(c.index) + " " +
                              std::to_string(c.value) + " ratio " + std::to_string(c.ratio);
    EXPECT_EQ(SimplifiedTwoViewGlobalMotion::FinishModel(model, 0.4), c.accepted) << label;
    if (!c.accepted) continue;
    EXPECT_EQ(model.mX[1], before.mX[1] + 1.0) << label;
    EXPECT_EQ(model.mY[2], before.mY[2] + 1.0) << label;
    EXPECT_EQ(model.mX[2], before.mX[2]) << label;
    EXPECT_EQ(model.mY[1], before.mY[1]) << label;
  }
}


// ---------------------------------------------------------------------------------------------
// Whole analyses.

using Mapping = std::function<void(double, double, double&, double&)>;

// The current frame of a known motion: pixel (x, y) is the photo's bilinear value at the mapped
// position (edges repeated), rounded.
Image Moved(const Image& inPhoto, const Mapping& inMap) {
  const int w = int(inPhoto.GetWidth()), h = int(inPhoto.GetHeight()), bytes = inPhoto.GetBytesPerPixel();
  auto at = [&](int inX, int inY, int inC) {
    inX = std::clamp(inX, 0, w - 1);
    inY = std::clamp(inY, 0, h - 1);
    return double(inPhoto.GetRow(inY)[inX * bytes + inC]);
  };
  return MakeImage(w, h, inPhoto.GetFormat(), [&](int inX, int inY, int inC) {
    double px, py;
    inMap(inX, inY, px, py);
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    const double fx = px - x0, fy = py - y0;
    const double top = at(x0, y0, inC) * (1 - fx) + at(x0 + 1, y0, inC) * fx;
    const double bottom = at(x0, y0 + 1, inC) * (1 - fx) + at(x0 + 1, y0 + 1, inC) * fx;
    return uint8_t(std::clamp(std::lround(top * (1 - fy) + bottom * fy), 0L, 255L));
  });
}

// The largest distance between the fitted and the true position over the frame's corners.
double CornerError(const GlobalMotionModel& inModel, const Mapping& inTruth, int inWidth, int inHeight) {
  double worst = 0.0;
  for (const double x : {0.0, double(inWidth - 1)})
    for (const double y : {0.0, double(inHeight - 1)}) {
      double fx, fy, tx, ty;
      EvaluateModel(inModel, x, y, fx, fy);
      inTruth(x, y, tx, ty);
      worst = std::max(worst, std::hypot(fx - tx, fy - ty));
    }
  return worst;
}

Mapping Translation(double inDx, double inDy) {
  return [=](double x, double y, double& outX, double& outY) {
    outX = x + inDx;
    outY = y + inDy;
  };
}

// A map about the frame's centre: (x', y') = c + t + A (p - c).
Mapping Linear(int inWidth, int inHeight, double inA, double inB, double inC, double inD, double inTx, double inTy) {
  const double cx = inWidth * 0.5, cy = inHeight * 0.5;
  return [=](double x, double y, double& outX, double& outY) {
    outX = cx + inTx + inA * (x - cx) + inB * (y - cy);
    outY = cy + inTy + inC * (x - cx) + inD * (y - cy);
  };
}

Image Filled(int inWidth, int inHeight, uint8_t inValue) {
  return MakeImage(inWidth, inHeight, PixelFormat_UInt8, [=](int, int, int) { return inValue; });
}

bool SameModel(const GlobalMotionModel& inA, const GlobalMotionModel& inB) {
  return inA.mType == inB.mType && inA.mAchievedType == inB.mAchievedType &&
         std::memcmp(inA.mX, inB.mX, sizeof inA.mX) == 0 && std::memcmp(inA.mY, inB.mY, sizeof inA.mY) == 0 &&
         inA.mOffset == inB.mOffset && inA.mInlierRatio == inB.mInlierRatio;
}

// The held frames never share the caller's pixels, not even pixels the caller owns; a pair of the
// same size is copied into the storage already held, a new size reconfigures.
TEST(GlobalMotionConfiguration, HeldFramesArePrivateCopies) {
  const Image texture = vek::testing::SmoothTexture(96, 64, PixelFormat_UInt8, 5);
  std::vector<uint8_t> pixels(96 * 64);
  for (int y = 0; y < 64; ++y) std::memcpy(pixels.data() + y * 96, texture.GetRow(y), 96);
  const Image previous(ImageDescriptor(96, 64, PixelFormat_UInt8), pixels.data(), ImageDataKind_Dumb);
  const Image current = Moved(texture, Translation(1.5, 0.5));
  SimplifiedTwoViewGlobalMotion motion;
  Image output = Filled(96, 64, 0);
  ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
  const ImageData* held = motion.HeldPrevious().GetData();
  EXPECT_NE(motion.HeldCurrent().GetData(), current.GetData());
  std::fill(pixels.begin(), pixels.end(), uint8_t(0));
  EXPECT_TRUE(SamePixels(motion.HeldPrevious(), texture));

  const Image next = Moved(texture, Translation(-1.0, 0.5));
  ASSERT_TRUE(motion.FastAnalyse(next, texture, output, 0));
  EXPECT_EQ(motion.HeldPrevious().GetData(), held);
  EXPECT_TRUE(SamePixels(motion.HeldCurrent(), next));

  const Image wider = vek::testing::SmoothTexture(128, 64, PixelFormat_UInt8, 6);
  Image widerOutput = Filled(128, 64, 0);
  ASSERT_TRUE(motion.FastAnalyse(Moved(wider, Translation(1.0, 1.0)), wider, widerOutput, 0));
  EXPECT_EQ(motion.GetWidth(), 128);
  EXPECT_TRUE(SamePixels(motion.HeldPrevious(), wider));
}

// The photo, or under a sanitizer its central 288 x 216: at the default step of 5 that still
// holds over 2,000 samples, so the step stays and every pass takes the pool, and the fits miss
// the corners by as little as on the whole photo. Below that the step drops and fits fail.
Image SanitizedWindow(const Image& inPhoto) {
  if (!vek::testing::kSanitized || !inPhoto.IsValid()) return inPhoto;
  const int w = 288, h = 216, bytes = inPhoto.GetBytesPerPixel();
  const int x0 = (int(inPhoto.GetWidth()) - w) / 2, y0 = (int(inPhoto.GetHeight()) - h) / 2;
  Image window(uint32_t(w), uint32_t(h), inPhoto.GetFormat());
  for (int y = 0; y < h; ++y)
    std::memcpy(window.GetWritableRow(y), inPhoto.GetRow(y0 + y) + x0 * bytes, size_t(w * bytes));
  return window;
}

class GlobalMotionAnalysis : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
    ASSERT_EQ(WorkerPool::GetWorkerCount(), GetParam());
  }
};

TEST_P(GlobalMotionAnalysis, KnownMotionsOfRealPhotosAreRecovered) {
  const struct {
    std::string_view photo;
    int32_t format, mode;
    double a, b, c, d, tx, ty, tolerance;
  } cases[] = {
      {testing::data::kCoffee, PixelFormat_UInt8, 1, 1, 0, 0, 1, 2.4, -1.3, 0.05},
      {testing::data::kChelsea, PixelFormat_UInt8, 1, 1, 0, 0, 1, 2.4, -1.3, 0.05},
      {testing::data::kChelsea, PixelFormat_RGB, 1, 1, 0, 0, 1, 2.4, -1.3, 0.05},
      // 0.6 degrees with a scale of 1.01.
      {testing::data::kCoffee, PixelFormat_UInt8, 5, 1.01 * std::cos(0.6 * M_PI / 180), -1.01 * std::sin(0.6 * M_PI / 180),
       1.01 * std::sin(0.6 * M_PI / 180), 1.01 * std::cos(0.6 * M_PI / 180), 0.7, 0.4, 0.1},
      {testing::data::kChelsea, PixelFormat_UInt8, 6, 1.012, 0.008, -0.006, 0.993, -1.2, 0.9, 0.1},
      // The chains through axis scales, and translation to quadratic.
      {testing::data::kCoffee, PixelFormat_UInt8, 3, 1.008, 0, 0, 0.994, 0.6, -1.1, 0.1},
      {testing::data::kChelsea, PixelFormat_UInt8, 4, 1.008, 0, 0, 0.994, 0.6, -1.1, 0.1},
      {testing::data::kCoffee, PixelFormat_UInt8, 2, 1, 0, 0, 1, -1.7, 0.6, 0.1},
  };
  for (const auto& c : cases) {
    const Image previous = SanitizedWindow(testing::LoadPhoto(c.photo, c.format));
    if (!previous.IsValid()) GTEST_SKIP() << testing::MissingTestDataMessage(c.photo);
    const int w = int(previous.GetWidth()), h = int(previous.GetHeight());
    const Mapping truth = Linear(w, h, c.a, c.b, c.c, c.d, c.tx, c.ty);
    const Image current = Moved(previous, truth);
    SimplifiedTwoViewGlobalMotion motion;
    motion.mAnalysisFormat = c.format;
    ASSERT_TRUE(motion.CanAnalyse(w, h));
    ASSERT_TRUE(motion.SetMode(c.mode));
    Image output = Filled(w, h, 1);
    const std::string label = std::string(c.photo) + " mode " + std::to_string(c.mode);
    ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0)) << label;
    EXPECT_LT(CornerError(motion.GetCurrentModel(), truth, w, h), c.tolerance) << label;
    EXPECT_EQ(motion.GetBandCount(), GetParam());
  }
}

// A patch pasted into the current frame moves against the global motion: its pixels get high
// probabilities, the rest low ones. On the calling thread alone the same bands give the same
// model and probabilities bit for bit.
TEST_P(GlobalMotionAnalysis, PatchMovingAgainstTheFrameStandsOut) {
  const Image previous = SanitizedWindow(testing::LoadPhoto(testing::data::kCoffee, PixelFormat_UInt8));
  if (!previous.IsValid()) GTEST_SKIP() << testing::MissingTestDataMessage(testing::data::kCoffee);
  const int w = int(previous.GetWidth()), h = int(previous.GetHeight());
  const Image global = Moved(previous, Translation(2.4, -1.3));
  const Image patchMoved = Moved(previous, Translation(-6.0, 5.0));
  // At (250, 150) on the whole photo.
  const int px0 = w / 2 + 50, py0 = h / 2, side = 80;
  const Image current = MakeImage(w, h, PixelFormat_UInt8, [&](int x, int y, int) {
    const bool inside = x >= px0 && x < px0 + side && y >= py0 && y < py0 + side;
    return (inside ? patchMoved : global).GetRow(y)[x];
  });
  SimplifiedTwoViewGlobalMotion motion;
  motion.SetMode(1);
  Image output = Filled(w, h, 0);
  ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
  double inside = 0, outside = 0;
  int insideCount = 0, outsideCount = 0;
  for (int y = 20; y < h - 20; ++y)
    for (int x = 20; x < w - 20; ++x) {
      const double p = output.GetRow(y)[x];
      if (x >= px0 + 8 && x < px0 + side - 8 && y >= py0 + 8 && y < py0 + side - 8) {
        inside += p;
        ++insideCount;
      } else if (x < px0 - 16 || x >= px0 + side + 16 || y < py0 - 16 || y >= py0 + side + 16) {
        outside += p;
        ++outsideCount;
      }
    }
  inside /= insideCount;
  outside /= outsideCount;
  EXPECT_GT(inside, 4 * outside + 20) << "inside " << inside << " outside " << outside;

  SimplifiedTwoViewGlobalMotion alone;
  alone.SetMode(1);
  Image aloneOutput = Filled(w, h, 0);
  OnCallingThreadOnly([&] { ASSERT_TRUE(alone.FastAnalyse(current, previous, aloneOutput, 0)); });
  EXPECT_EQ(alone.GetBandCount(), GetParam());
  EXPECT_TRUE(SameModel(alone.GetCurrentModel(), motion.GetCurrentModel()));
  EXPECT_TRUE(SamePixels(aloneOutput, output));
}

// A texture moved by (1.5, -0.5) in the first six modes: at 160x120 every pass but the residual
// weights takes the pool, at 20 x 16 every pass is left to the caller. On the calling
// thread alone the same bands give the same outcome, model and probabilities bit for bit.
TEST_P(GlobalMotionAnalysis, PooledAnalysisIsTheCallingThreads) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{160, 120}, Case{20, 16}}) {
    const Image previous = vek::testing::SmoothTexture(c.w, c.h, PixelFormat_UInt8, 3);
    const Image current = Moved(previous, Translation(1.5, -0.5));
    for (const int32_t mode : {1, 2, 3, 4, 5, 6}) {
      SCOPED_TRACE(::testing::Message() << c.w << " mode " << mode);
      SimplifiedTwoViewGlobalMotion pooled, alone;
      pooled.SetMode(mode);
      alone.SetMode(mode);
      Image pooledOutput = Filled(c.w, c.h, 0), aloneOutput = Filled(c.w, c.h, 0);
      const bool found = pooled.FastAnalyse(current, previous, pooledOutput, 0);
      bool aloneFound = false;
      OnCallingThreadOnly([&] { aloneFound = alone.FastAnalyse(current, previous, aloneOutput, 0); });
      EXPECT_EQ(found, aloneFound);
      EXPECT_TRUE(SameModel(alone.GetCurrentModel(), pooled.GetCurrentModel()));
      EXPECT_TRUE(SamePixels(aloneOutput, pooledOutput));
    }
  }
}

// Failures leave the output and the current model as they were; a failed analysis also stops
// the warp.
TEST_P(GlobalMotionAnalysis, FailuresLeaveEverythingUntouched) {
  const Image previous = vek::testing::SmoothTexture(96, 64, PixelFormat_UInt8, 5);
  const Image current = Moved(previous, Translation(1.5, 0.5));
  SimplifiedTwoViewGlobalMotion motion;
  Image warped = Filled(96, 64, 9);
  EXPECT_FALSE(motion.ForwardWarp(previous, warped));  // nothing analysed yet
  Image output = Filled(96, 64, 77);
  ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
  const GlobalMotionModel fitted = motion.GetCurrentModel();
  EXPECT_LT(CornerError(fitted, Translation(1.5, 0.5), 96, 64), 0.1);

  const Image flat = Filled(96, 64, 100);
  const Image rgb = MakeImage(96, 64, PixelFormat_RGB, [](int, int, int) { return uint8_t(3); });
  const struct {
    const char* what;
    const Image& current;
    const Image& previous;
    Image output;
  } cases[] = {
      {"flat pair", flat, flat, Filled(96, 64, 77)},
      {"colour output", current, previous, MakeImage(96, 64, PixelFormat_RGB, [](int, int, int) { return uint8_t(77); })},
      {"small output", current, previous, Filled(95, 64, 77)},
      {"colour previous", current, rgb, Filled(96, 64, 77)},
  };
  for (auto c : cases) {
    const Image before = vek::testing::Copy(c.output);
    EXPECT_FALSE(motion.FastAnalyse(c.current, c.previous, c.output, 0)) << c.what;
    EXPECT_TRUE(SamePixels(before, c.output)) << c.what;
    EXPECT_TRUE(SameModel(fitted, motion.GetCurrentModel())) << c.what;
  }
  // The flat pair's failed fit stops the warp until the next successful analysis.
  EXPECT_FALSE(motion.ForwardWarp(previous, warped));
  // A 10 x 10 pair keeps its border of 10 and has no grid.
  Image small = Filled(10, 10, 77);
  const Image texture = vek::testing::SmoothTexture(10, 10, PixelFormat_UInt8, 3);
  EXPECT_FALSE(motion.FastAnalyse(texture, Moved(texture, Translation(0.5, 0.0)), small, 0));
  EXPECT_TRUE(SamePixels(Filled(10, 10, 77), small));
}

// Pixels whose model position has no neighbour inside the source keep the destination's value:
// with x' = x + 1.5 the last column, with y' = y - 1.5 the first row.
TEST_P(GlobalMotionAnalysis, WarpKeepsPixelsWithoutSource) {
  const Image previous = vek::testing::SmoothTexture(96, 64, PixelFormat_UInt8, 8);
  const Image current = Moved(previous, Translation(1.5, -1.5));
  SimplifiedTwoViewGlobalMotion motion;
  Image output = Filled(96, 64, 0);
  ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
  Image warped = Filled(96, 64, 255);
  ASSERT_TRUE(motion.ForwardWarp(previous, warped));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const bool kept = x == 95 || y == 0;
      const int value = warped.GetRow(y)[x];
      if (kept) {
        EXPECT_EQ(value, 255) << x << "," << y;
      } else if (x > 2 && x < 93 && y > 2 && y < 61) {
        EXPECT_NEAR(value, current.GetRow(y)[x], 3) << x << "," << y;
      }
    }
  Image wrongFormat = MakeImage(96, 64, PixelFormat_RGB, [](int, int, int) { return uint8_t(0); });
  EXPECT_FALSE(motion.ForwardWarp(previous, wrongFormat));
}

// A quadratic motion of the photo: modes 5 and 1 end on the affine model and miss it by pixels at
// the corners, while the quadratic model, fitted at once (mode 7) or reached through the chains of
// modes 2, 4 and 6, follows it.
TEST_P(GlobalMotionAnalysis, QuadraticMotionNeedsTheQuadraticModel) {
  const Image previous = testing::LoadPhoto(testing::data::kChelsea, PixelFormat_UInt8);
  if (!previous.IsValid()) GTEST_SKIP() << testing::MissingTestDataMessage(testing::data::kChelsea);
  const int w = int(previous.GetWidth()), h = int(previous.GetHeight());
  const double cx = w * 0.5, cy = h * 0.5;
  // About 1 pixel of bending at the corners on top of a small affine motion.
  const Mapping truth = [=](double x, double y, double& outX, double& outY) {
    const double dx = x - cx, dy = y - cy;
    outX = cx + 0.8 + 1.004 * dx + 0.003 * dy + 2.0e-5 * dx * dx - 1.5e-5 * dx * dy + 1.0e-5 * dy * dy;
    outY = cy - 0.6 - 0.002 * dx + 0.997 * dy - 1.0e-5 * dx * dx + 2.0e-5 * dx * dy + 1.5e-5 * dy * dy;
  };
  const Image current = Moved(previous, truth);
  const struct {
    int32_t mode;
    bool quadratic;
  } cases[] = {{7, true}, {6, true}, {4, true}, {2, true}, {5, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SimplifiedTwoViewGlobalMotion motion;
    ASSERT_TRUE(motion.SetMode(c.mode));
    Image output = Filled(w, h, 0);
    ASSERT_TRUE(motion.FastAnalyse(current, previous, output, 0));
    const GlobalMotionModel& model = motion.GetCurrentModel();
    if (c.quadratic) {
      EXPECT_EQ(model.mAchievedType, 7);
      EXPECT_LT(CornerError(model, truth, w, h), 0.15);
    } else {
      EXPECT_EQ(model.mAchievedType, 5);
      EXPECT_GT(CornerError(model, truth, w, h), 1.0);
    }
  }
}

// A 640 x 500 frame sampled every 10 pixels (its 480 grid rows split into 1 or 8 bands alike), flat
// but for a textured patch that holds 6 x 4 grid samples with 5 flat pixels round it, so no model
// near the identity finds texture at any other sample. 24 samples are enough for the translation
// (more than 6 inliers) and the affine model (more than 12), never for the quadratic one (more than
// 24). Mode 2 fits what mode 1 fits and goes on to the quadratic model, mode 7 starts there: a
// solve that fails in any phase fails the whole analysis, even after an earlier model was
// accepted, and leaves the output and the current model as they were.
TEST_P(GlobalMotionAnalysis, TooFewTexturedSamplesForTheQuadraticModelFailTheFit) {
  const Image texture = vek::testing::SmoothTexture(640, 500, PixelFormat_UInt8, 12);
  const Image previous = MakeImage(640, 500, PixelFormat_UInt8, [&](int x, int y, int) {
    return x >= 295 && x < 355 && y >= 235 && y < 275 ? texture.GetRow(y)[x] : uint8_t(100);
  });
  const Image current = Moved(previous, Translation(0.5, 0.25));
  const struct {
    int32_t mode;
    bool fitted;
  } cases[] = {{1, true}, {2, false}, {7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SimplifiedTwoViewGlobalMotion motion;
    ASSERT_TRUE(motion.CanAnalyse(640, 500));
    motion.SetStep(10);
    ASSERT_EQ(motion.GetStep(), 10);
    ASSERT_EQ(motion.GetBorder(), 10);
    ASSERT_TRUE(motion.SetMode(c.mode));
    Image output = Filled(640, 500, 77);
    EXPECT_EQ(motion.FastAnalyse(current, previous, output, 0), c.fitted);
    if (c.fitted) {
      EXPECT_LT(CornerError(motion.GetCurrentModel(), Translation(0.5, 0.25), 640, 500), 0.1);
    } else {
      EXPECT_TRUE(SamePixels(Filled(640, 500, 77), output));
      EXPECT_EQ(motion.GetCurrentModel().mAchievedType, 8);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, GlobalMotionAnalysis, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace vek::gfx
