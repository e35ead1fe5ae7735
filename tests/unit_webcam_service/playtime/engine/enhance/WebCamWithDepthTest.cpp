#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepth.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kW = WebCamWithDepth::kWidth, kH = WebCamWithDepth::kHeight;
constexpr uint8_t kPersonDepth = 200, kBackgroundDepth = 80;
// The found face inside the head disc of centre (128, 40) and radius 18.
const Rect kFace{114, 28, 142, 58};
const Rect kNoFace{0, 0, 0, 0};

// The person moved inShift columns right: a head disc, a neck and a torso widening to the bottom.
// Per row the person's columns [first, end), empty where absent.
struct Span {
  int first, end;
};
Span PersonSpan(int inY, int inShift) {
  int half = -1;
  const int dy = inY - 40;
  if (std::abs(dy) <= 18) half = int(std::sqrt(double(18 * 18 - dy * dy)));
  if (inY > 58 && inY < 68) half = 9;
  if (inY >= 68) half = std::max(half, 30 + (inY - 68) * 30 / 75);
  if (half < 0) return {0, 0};
  return {128 + inShift - half, 128 + inShift + half + 1};
}
bool IsPerson(int inX, int inY, int inShift = 0) {
  const Span span = PersonSpan(inY, inShift);
  return inX >= span.first && inX < span.end;
}

// Depth of the person over a far background with scattered holes; no person when inPresent is
// false. Holes: every 11th pixel of every 9th row, and a 3 x 3 block in the body.
Image DepthScene(int inShift, bool inPresent = true) {
  Image depth(kW, kH, PixelFormat_UInt8);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = depth.GetWritableRow(y);
    for (int x = 0; x < kW; ++x) {
      row[x] = inPresent && IsPerson(x, y, inShift) ? kPersonDepth : kBackgroundDepth;
      if (y % 9 == 4 && x % 11 == 5) row[x] = 0;
      if (y >= 110 && y < 113 && x >= 140 + inShift && x < 143 + inShift) row[x] = 0;
    }
  }
  return depth;
}

// The astronaut as colour: the person from the orange suit, the background from the grey backdrop
// and the shuttle, both at full resolution.
Image ColourScene(const Image& inAstronaut, int inShift = 0) {
  Image frame(kW, kH, PixelFormat_RGB);
  for (int y = 0; y < kH; ++y) {
    uint8_t* out = frame.GetWritableRow(y);
    for (int x = 0; x < kW; ++x) {
      const uint8_t* from = IsPerson(x, y, inShift) ? inAstronaut.GetRow(y + 300) + 3 * (x + 20)
                                                    : inAstronaut.GetRow(y) + 3 * (x + 256);
      std::copy_n(from, 3, out + 3 * x);
    }
  }
  return frame;
}

// Drives the stage or the tracker with a scripted face state.
struct Runner {
  lumora::PlayTimeContext context;
  Image previous;

  void Face(const Rect& inFace) {
    context.mFaceState.NewFrame();
    context.mFaceState.mFace = {inFace.x0, inFace.y0, inFace.x1, inFace.y1};
    context.mFaceState.mFound = inFace.x1 > inFace.x0;
    context.mFaceState.mDone = true;  // the script is this frame's answer
  }
  void Track(WebCamWithDepth& ioStage, const Rect& inFace, const Image& inDepth) {
    Face(inFace);
    ioStage.TrackHead(context, inDepth);
  }
  const Image& Run(lumora::PlayTimeProcess& ioStage, const Rect& inFace, const Image& inFrame, const Image& inDepth,
                   int inWidth = kW, int inHeight = kH) {
    Face(inFace);
    context.mProcessingWidth = inWidth;
    context.mProcessingHeight = inHeight;
    context.mCurrentImage = inFrame;
    context.mReferenceImage = previous.IsValid() ? previous : Image();
    context.mMatte = Image();
    context.mMatte.AssignDetached(inDepth);
    ioStage.Process(context);
    previous = inFrame;
    return context.mMatte;
  }
};

std::unique_ptr<WebCamWithDepth> MakeStage() {
  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_WebCamWithDepth;
  return std::unique_ptr<WebCamWithDepth>(WebCamWithDepth::Create(params));
}

int CountNonZero(const Image& inImage) {
  int count = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) count += inImage.GetRow(y)[x] != 0;
  return count;
}

int Max(const Image& inImage) {
  int peak = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) peak = std::max(peak, int(inImage.GetRow(y)[x]));
  return peak;
}

double IoU(const Image& inCut, int inShift = 0) {
  int both = 0, either = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool person = IsPerson(x, y, inShift), cut = inCut.GetRow(y)[x] > 127;
      both += person && cut;
      either += person || cut;
    }
  return either ? double(both) / either : 0.0;
}

void ExpectRect(const Rect& inActual, const Rect& inExpected, const char* inWhat) {
  EXPECT_EQ(inActual.x0, inExpected.x0) << inWhat;
  EXPECT_EQ(inActual.y0, inExpected.y0) << inWhat;
  EXPECT_EQ(inActual.x1, inExpected.x1) << inWhat;
  EXPECT_EQ(inActual.y1, inExpected.y1) << inWhat;
}

// Near pixels of the person above the face in its central columns, and the distance from the first
// such row to the face's top: what the tracker learns of the crown.
void Crown(int& outCount, int& outHeight) {
  const int xa = int(0.75f * kFace.x0 + 0.25f * kFace.x1), xb = int(0.25f * kFace.x0 + 0.75f * kFace.x1);
  outCount = 0;
  outHeight = 0;
  for (int y = 0; y < kFace.y0; ++y)
    for (int x = xa; x < xb; ++x)
      if (IsPerson(x, y)) {
        if (outCount++ == 0) outHeight = kFace.y0 - y;
      }
}

class WebCamWithDepthTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

// A found face starts tracking: the head is the face, its depth the mean near depth of the central
// measuring area, the ellipse the head's own, the crown counted above the face.
TEST_F(WebCamWithDepthTest, FaceStartsTracking) {
  auto stage = MakeStage();
  ASSERT_TRUE(stage);
  Runner runner;
  const WebCamWithDepth::HeadTrack& t = stage->GetHeadTrack();
  // Right after a reset nothing is re-acquired without a face.
  runner.Track(*stage, kNoFace, DepthScene(0));
  EXPECT_EQ(t.mTrackedFrames, 0);
  EXPECT_EQ(t.mLostFrames, 9);

  runner.Track(*stage, kFace, DepthScene(0));
  EXPECT_TRUE(t.mFaceFound);
  EXPECT_EQ(t.mTrackedFrames, 1);
  EXPECT_EQ(t.mLostFrames, 0);
  EXPECT_EQ(t.mHeadDepth, kPersonDepth);
  EXPECT_EQ(t.mFaceDepth, kPersonDepth);
  ExpectRect(t.mHead, kFace, "head");
  // Centre (128, 43), half size (14, 15).
  EXPECT_FLOAT_EQ(t.mCentreX, 128.0f);
  EXPECT_FLOAT_EQ(t.mCentreY, 43.0f);
  EXPECT_FLOAT_EQ(t.mHalfWidth, 14.0f);
  EXPECT_FLOAT_EQ(t.mHalfHeight, 15.0f);
  ExpectRect(t.mInner, Rect{121, 28, 135, 51}, "inner");
  ExpectRect(t.mBody, Rect{104, 9, 153, 58}, "body");
  int crownCount = 0, crownHeight = 0;
  Crown(crownCount, crownHeight);
  EXPECT_EQ(t.mCrownCount, float(crownCount));
  EXPECT_EQ(t.mCrownHeight, float(crownHeight));

  // A face elsewhere is someone else: the head is followed in depth instead.
  runner.Track(*stage, Rect{10, 10, 30, 30}, DepthScene(0));
  EXPECT_FALSE(t.mFaceFound);
  ExpectRect(t.mHead, kFace, "head after a face elsewhere");
  ExpectRect(t.mFace, kFace, "face after a face elsewhere");
  EXPECT_EQ(t.mTrackedFrames, 2);
}

// Without a face the head follows the near pixels sideways and keeps its top where the learned
// crown ends; the ellipse's centre moves half way each frame.
TEST_F(WebCamWithDepthTest, FollowsTheHeadInDepthAlone) {
  auto stage = MakeStage();
  ASSERT_TRUE(stage);
  Runner runner;
  const WebCamWithDepth::HeadTrack& t = stage->GetHeadTrack();
  runner.Track(*stage, kFace, DepthScene(0));
  float centreX = 128.0f;
  for (int frame = 1; frame <= 6; ++frame) {
    const int shift = 6 * frame;
    runner.Track(*stage, kNoFace, DepthScene(shift));
    ASSERT_EQ(t.mTrackedFrames, frame + 1);
    ExpectRect(t.mHead, Rect{kFace.x0 + shift, kFace.y0, kFace.x1 + shift, kFace.y1}, "followed head");
    centreX = 0.5f * centreX + 0.5f * float(128 + shift);
    EXPECT_FLOAT_EQ(t.mCentreX, centreX);
    EXPECT_EQ(t.mHeadDepth, kPersonDepth);
  }
}

// Tracking ends when the head's depth is gone; the last face's place is measured again while
// fewer than 8 frames have passed without tracking.
TEST_F(WebCamWithDepthTest, ReacquiresWithinEightFramesOfALoss) {
  for (const int absent : {1, 7, 8, 12}) {
    auto stage = MakeStage();
    ASSERT_TRUE(stage);
    Runner runner;
    const WebCamWithDepth::HeadTrack& t = stage->GetHeadTrack();
    runner.Track(*stage, kFace, DepthScene(0));
    for (int frame = 0; frame < absent; ++frame) runner.Track(*stage, kNoFace, DepthScene(0, false));
    EXPECT_EQ(t.mTrackedFrames, 0) << absent;
    EXPECT_EQ(t.mLostFrames, absent) << absent;
    runner.Track(*stage, kNoFace, DepthScene(0));
    const bool reacquired = absent < 8;
    EXPECT_EQ(t.mTrackedFrames, reacquired ? 1 : 0) << absent;
    EXPECT_EQ(t.mLostFrames, reacquired ? 0 : absent + 1) << absent;
    if (reacquired) ExpectRect(t.mHead, kFace, "re-acquired head");
  }
}

// The cut-out over the astronaut's colours: nothing before a face, then the person.
TEST_F(WebCamWithDepthTest, CutsOutThePerson) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image astronaut = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(astronaut.IsValid());
  const Image frame = ColourScene(astronaut);
  auto stage = MakeStage();
  ASSERT_TRUE(stage);
  Runner runner;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(CountNonZero(runner.Run(*stage, kNoFace, frame, DepthScene(0))), 0);
  Image cut;
  for (int i = 0; i < 8; ++i) cut = runner.Run(*stage, kFace, frame, DepthScene(0));
  ASSERT_EQ(cut.GetWidth(), uint32_t(kW));
  EXPECT_GE(IoU(cut), 0.9);
  // The depth holes inside the body are the person too.
  EXPECT_GT(cut.GetRow(111)[141], 127);
  // With the person gone the stage's output is 0; the steadying over time lets the old cut-out
  // fade to a residue of at most 8 levels, which it keeps as agreeing with the history.
  const Image empty = ColourScene(astronaut, 1000);
  for (int i = 0; i < 16; ++i) cut = runner.Run(*stage, kNoFace, empty, DepthScene(0, false));
  EXPECT_LE(Max(cut), 8);
}

TEST_F(WebCamWithDepthTest, OneAndEightWorkersAgree) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image astronaut = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  testing::ExpectPooledAndCallingThreadAgree([&] {
    auto stage = MakeStage();
    Runner runner;
    std::vector<Image> cuts;
    for (int i = 0; i < 4; ++i) {
      Image cut;
      cut.AssignDetached(runner.Run(*stage, i < 3 ? kFace : kNoFace, ColourScene(astronaut, 2 * i), DepthScene(2 * i)));
      cuts.push_back(cut);
    }
    return cuts;
  });
}

// Only 256 x 144 is worked at; other sizes give an empty result, mismatched images none at all.
TEST_F(WebCamWithDepthTest, WorksAtItsOwnSizeOnly) {
  auto stage = MakeStage();
  ASSERT_TRUE(stage);
  Runner runner;
  Image frame(320, 180, PixelFormat_RGB);
  frame.Clear();
  const Image& result = runner.Run(*stage, kFace, frame, testing::Grey(320, 180, 200), 320, 180);
  EXPECT_EQ(CountNonZero(result), 0);
  // A depth of the wrong size is left alone.
  Image small(kW, kH, PixelFormat_RGB);
  small.Clear();
  EXPECT_EQ(CountNonZero(runner.Run(*stage, kFace, small, testing::Grey(100, 100, 200))), 100 * 100);

  EXPECT_EQ(stage->GetInputType(PixelFormat_YUV), PixelFormat_RGB);
  EXPECT_TRUE(stage->Wants(lumora::PlayTimeProcess::kFeatureDepthView));
  EXPECT_FALSE(stage->Wants(lumora::PlayTimeProcess::kFeatureSideView));
  EXPECT_FALSE(stage->NeedsHistory(0));
  int w = 0, h = 0;
  EXPECT_TRUE(stage->GetPreferredSize(&w, &h, runner.context));
  EXPECT_EQ(w * 1000 + h, 256144);
  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_WebCamWithDepth;
  EXPECT_EQ(stage->Reconfigure(params, kW, kH), stage.get());
  params.mEnhanceMode = lumora::EnhanceMode_Off;
  std::unique_ptr<lumora::PlayTimeProcess> replacement(stage.release()->Reconfigure(params, kW, kH));
  ASSERT_TRUE(replacement);
  EXPECT_EQ(dynamic_cast<WebCamWithDepth*>(replacement.get()), nullptr);
  params.mEnhanceMode = lumora::EnhanceMode_WebCamWithDepth;
  std::unique_ptr<lumora::PlayTimeProcess> made(lumora::CreateEnhanceProcess(params, kW, kH));
  EXPECT_NE(dynamic_cast<WebCamWithDepth*>(made.get()), nullptr);
}

}  // namespace
}  // namespace vek::gfx
