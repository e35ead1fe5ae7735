// The fast motion detector (its frame comparison, motion memory and blend, worked out by hand) and
// the global motion detector (its input copy, reconfiguration and the foreground of a panned
// photo).
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/FastMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/GlobalMotionDetector.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;
using vek::testing::FloatAt;

Image FloatRows(const std::vector<std::vector<float>>& inRows) {
  return vek::testing::MakeFloatImage(int(inRows[0].size()), int(inRows.size()),
                                      [&](int x, int y) { return inRows[size_t(y)][size_t(x)]; });
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  return vek::testing::MakeImage(inWidth, inHeight, inFormat, [=](int, int, int) { return inValue; });
}

PlayTimeParams Mode(int inMode) {
  PlayTimeParams params;
  params.mMotionDetection = inMode;
  return params;
}

TEST(FastMotionCompare, DifferenceOverGradient) {
  // Row 1 is the interior. x = 1: flat (gx = gy = 0), a change of 9 shows nothing. x = 2:
  // g = 2, |A - B| = 0.5 -> trunc(50 s) / 2. x = 3: g = 10, |A - B| = 1.25 -> trunc(125 s) / 10.
  const Image a = FloatRows({{0, 0, 0, 0, 0}, {0, 0, 0, 2, 10}, {0, 0, 0, 0, 0}});
  const Image b = FloatRows({{5, 5, 5, 5, 5}, {5, 9, 0.5f, 0.75f, 5}, {5, 5, 5, 5, 5}});
  struct Row {
    double scale;
    int x2, x3;
  };
  for (const Row& row : {Row{1.0, 25, 12}, Row{0.5, 12, 6}, Row{0.0, 0, 0}}) {
    SCOPED_TRACE(row.scale);
    Image motion = Filled(5, 3, vek::gfx::PixelFormat_UInt8, 77);
    ASSERT_TRUE(FastMotionDetector::CompareFrames(a, b, motion, row.scale));
    const std::vector<int> expected{0, 0, 0, 0, 0, 0, 0, row.x2, row.x3, 0, 0, 0, 0, 0, 0};
    std::vector<int> got;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) got.push_back(motion.GetRow(y)[x]);
    EXPECT_EQ(got, expected);
  }
  // A gradient below 0.01 counts as 0.01: a change of 1 gives 100 / 0.01, capped at 255.
  const Image tiny = FloatRows({{0, 0, 0}, {0, 0.5f, 0.004f}, {0, 0, 0}});
  const Image moved = FloatRows({{0, 0, 0}, {0, 1.5f, 0}, {0, 0, 0}});
  Image motion = Filled(3, 3, vek::gfx::PixelFormat_UInt8, 0);
  ASSERT_TRUE(FastMotionDetector::CompareFrames(tiny, moved, motion, 1.0));
  EXPECT_EQ(motion.GetRow(1)[1], 255);
  // Images that do not fit: nothing written.
  Image small = Filled(4, 3, vek::gfx::PixelFormat_UInt8, 9);
  EXPECT_FALSE(FastMotionDetector::CompareFrames(tiny, moved, small, 1.0));
  EXPECT_EQ(small.GetRow(1)[1], 9);
}

class FastMotionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 4); }

  // Frame n of the context: current image and ids (reference = n - 1), result all 100.
  static void Frame(PlayTimeContext& ioContext, const Image& inReference, const Image& inCurrent, uint32_t inId,
                    double inSceneChange) {
    ioContext.mProcessingWidth = int32_t(inCurrent.GetWidth());
    ioContext.mProcessingHeight = int32_t(inCurrent.GetHeight());
    ioContext.mReferenceImage = inReference;
    ioContext.mCurrentImage = inCurrent;
    ioContext.mReferenceFrameId = inId - 1;
    ioContext.mCurrentFrameId = inId;
    ioContext.mSceneChange = inSceneChange;
    ioContext.mMatte = Filled(int(inCurrent.GetWidth()), int(inCurrent.GetHeight()), vek::gfx::PixelFormat_UInt8, 100);
  }
};

TEST_F(FastMotionTest, ModesSetTheMemoryAndTheBlend) {
  // Flat frames that change brightness show no motion: the memory stays at its level and the
  // blend of a uniform map gives (keep x 100 + 127) >> k: (300 + 127) >> 2 = 106, (100 + 127) >> 1
  // = 113; the same pair again blends once more: (318 + 127) >> 2 = 111, (113 + 127) >> 1 = 120.
  struct Row {
    int mode;
    double level;
    bool clamp;
    int first, again;
  };
  const Row rows[] = {{1, 128, false, 106, 111}, {2, 80, false, 106, 111}, {3, 128, true, 106, 111},
                      {4, 80, true, 106, 111},   {5, 128, true, 113, 120}};
  const Image dark = Filled(24, 16, vek::gfx::PixelFormat_RGB, 50);
  const Image bright = Filled(24, 16, vek::gfx::PixelFormat_RGB, 200);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    FastMotionDetector detector(Mode(row.mode));
    EXPECT_EQ(detector.GetInputType(vek::gfx::PixelFormat_I420), vek::gfx::PixelFormat_RGB);
    PlayTimeContext context;
    Frame(context, dark, bright, 2, 0.0);
    detector.Process(context);
    EXPECT_EQ(detector.GetAccumulator().mLevel, row.level);
    EXPECT_EQ(detector.GetAccumulator().mClamp, row.clamp);
    EXPECT_EQ(detector.GetAccumulator().mTotal, 24 * 16 * row.level);
    EXPECT_EQ(context.mMatte.GetRow(7)[11], row.first);
    detector.Process(context);
    EXPECT_EQ(context.mMatte.GetRow(7)[11], row.again);
    EXPECT_EQ(detector.GetAccumulator().mTotal, 24 * 16 * row.level);
  }
}

TEST_F(FastMotionTest, SceneChangeResetsTheMemory) {
  // A bright square appears: motion along its blurred edges, the memory leaves its level.
  const Image plain = Filled(48, 32, vek::gfx::PixelFormat_RGB, 60);
  const Image square = vek::testing::MakeImage(48, 32, vek::gfx::PixelFormat_RGB, [](int x, int y, int) {
    return uint8_t(x >= 16 && x < 32 && y >= 8 && y < 24 ? 220 : 60);
  });
  FastMotionDetector detector(Mode(3));
  PlayTimeContext context;
  Frame(context, plain, square, 2, 0.0);
  detector.Process(context);
  const auto cells = [&] {
    std::vector<float> values;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) values.push_back(FloatAt(detector.GetAccumulator().mCells, x, y, 0, 1));
    return values;
  };
  EXPECT_NE(cells(), std::vector<float>(48 * 32, 128.0f));
  // A scene change: no motion and every cell back at the level.
  Frame(context, square, plain, 3, 1.0);
  detector.Process(context);
  EXPECT_EQ(cells(), std::vector<float>(48 * 32, 128.0f));
  EXPECT_EQ(context.mMatte.GetRow(5)[5], 106);
}

TEST_F(FastMotionTest, BlurMatchesTheGaussian) {
  // A single bright pixel blurred with sigma 6: the centre holds the peak of the normalised
  // two-dimensional kernel, 255 / (sum over |k| <= r of exp(-k^2 / 72))^2 for the kernel radius r
  // in use; the peak and its symmetric neighbours are checked against each other and the total
  // against the pixel's value.
  const Image dot = vek::testing::MakeImage(101, 101, vek::gfx::PixelFormat_UInt8,
                                            [](int x, int y, int) { return uint8_t(x == 50 && y == 50 ? 255 : 0); });
  const Image blurred = FastMotionDetector::BlurFrame(dot);
  ASSERT_EQ(blurred.GetFormat(), vek::gfx::PixelFormat_Float32);
  double sum = 0;
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) sum += FloatAt(blurred, x, y, 0, 1);
  EXPECT_NEAR(sum, 1.0, 5e-3);  // a float image holds about 0..1
  // Continuous kernel: 1 / (2 pi 36) at the centre, exp(-36 / 72) times that 6 pixels away.
  EXPECT_NEAR(FloatAt(blurred, 50, 50, 0, 1), 1.0 / (2 * 3.14159265 * 36), 2e-4);
  EXPECT_NEAR(FloatAt(blurred, 56, 50, 0, 1) / FloatAt(blurred, 50, 50, 0, 1), std::exp(-0.5), 2e-3);
  EXPECT_FLOAT_EQ(FloatAt(blurred, 44, 50, 0, 1), FloatAt(blurred, 50, 56, 0, 1));
}

class GlobalMotionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 4); }
};

TEST_F(GlobalMotionTest, ReconfigureKeepsModes12And13) {
  PlayTimeProcess* stage = new GlobalMotionDetector(Mode(12));
  EXPECT_EQ(static_cast<GlobalMotionDetector*>(stage)->GetCubeMemory().GetMemoryWeight(), 10000.0);
  PlayTimeParams off = Mode(12);
  off.mCustom = vek::Variant(vek::Variant::kStringMap);
  off.mCustom["motionProcess"] = std::string("off");
  EXPECT_EQ(stage->Reconfigure(off, 999, 7), stage);
  EXPECT_EQ(stage->Reconfigure(Mode(13), 64, 48), stage);
  EXPECT_EQ(static_cast<GlobalMotionDetector*>(stage)->GetCubeMemory().GetMemoryWeight(), 1275.0);
  EXPECT_TRUE(stage->NeedsHistory(0));
  EXPECT_FALSE(stage->NeedsHistory(1));
  stage = stage->Reconfigure(Mode(4), 64, 48);
  EXPECT_NE(dynamic_cast<FastMotionDetector*>(stage), nullptr);
  delete stage;
}

TEST_F(GlobalMotionTest, PannedPhotoBlendsAnAlmostEmptyMask) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kCamera);
  const Image photo = vek::testing::LoadPhoto(vek::testing::data::kCamera, vek::gfx::PixelFormat_UInt8);
  ASSERT_TRUE(photo.IsValid());
  GlobalMotionDetector detector(Mode(12));
  PlayTimeContext context;
  const auto frame = [&](int inX, uint32_t inId, uint32_t inReferenceId) {
    const Image grey(photo, vek::Rect{inX, 140, inX + 240, 320}, true);
    context.mFullGrey = grey;
    context.mCurrentImage = vek::testing::Copy(grey);
    context.mCurrentFrameId = inId;
    context.mReferenceFrameId = inReferenceId;
    context.mMatte = Filled(240, 180, vek::gfx::PixelFormat_UInt8, 100);
    detector.Process(context);
    return grey;
  };
  // Without a reference frame: nothing blended, the matcher made.
  frame(120, 1, 0);
  ASSERT_NE(detector.GetMatcher(), nullptr);
  EXPECT_EQ(context.mMatte.GetRow(9)[9], 100);
  // The matcher's first frame: an empty mask, blended: (300 + 0 + 127) >> 2 = 106.
  const Image first = frame(120, 2, 1);
  EXPECT_EQ(context.mMatte.GetRow(9)[9], 106);
  // The exact 240 x 180 grey history is copied, not resampled (nor shared).
  EXPECT_EQ(std::memcmp(detector.GetInput().GetRow(77), first.GetRow(77), 240), 0);
  EXPECT_NE(detector.GetInput().GetRow(77), first.GetRow(77));
  // Panned by 3 pixels: almost every pixel blends a mask of (almost) nothing.
  frame(117, 3, 2);
  int calm = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) calm += std::abs(context.mMatte.GetRow(y)[x] - 106) <= 2;
  EXPECT_GT(calm, 240 * 180 * 97 / 100);
}

TEST_F(GlobalMotionTest, ColourModeLearnsAndBlendsThePrediction) {
  // A red square moving 6 pixels a frame over a still grey texture: the mask marks it, the cube
  // learns that red moves, and the blend follows the cube's prediction.
  const Image back = vek::testing::SmoothTexture(240, 180, vek::gfx::PixelFormat_UInt8, 5);
  GlobalMotionDetector detector(Mode(13));
  PlayTimeContext context;
  for (uint32_t id = 1; id <= 5; ++id) {
    const int left = 60 + 6 * int(id);
    const auto red = [&](int x, int y) { return x >= left && x < left + 48 && y >= 60 && y < 108; };
    context.mCurrentImage = vek::testing::MakeImage(240, 180, vek::gfx::PixelFormat_RGB, [&](int x, int y, int c) {
      return red(x, y) ? uint8_t(c == 0 ? 230 : 20) : back.GetRow(y)[x];
    });
    context.mFullGrey = vek::testing::MakeImage(240, 180, vek::gfx::PixelFormat_UInt8, [&](int x, int y, int) {
      return red(x, y) ? uint8_t(90) : back.GetRow(y)[x];
    });
    context.mCurrentFrameId = id;
    context.mReferenceFrameId = id - 1;
    context.mMatte = Filled(240, 180, vek::gfx::PixelFormat_UInt8, 100);
    detector.Process(context);
  }
  EXPECT_GT(detector.GetCubeMemory().GetTotalWeight(), 0.0);
  // The square's middle (never reached by the mask's edges) against the still texture.
  EXPECT_GT(context.mMatte.GetRow(84)[114], context.mMatte.GetRow(150)[20] + 10);
}

}  // namespace
}  // namespace lumora
