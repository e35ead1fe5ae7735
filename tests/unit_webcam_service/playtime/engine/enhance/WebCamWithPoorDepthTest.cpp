#include "unit_webcam_service/playtime/engine/enhance/WebCamWithPoorDepth.h"

#include "tests/support/HeldPool.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/Random.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// What the scripted tracker answers; the test changes it between frames.
struct FaceScript {
  bool mFace = false;
  bool mRecent = false;
  Rect mOuter{-1, -1, -1, -1};
  int mTracked = 0;
};

class ScriptedTracker : public FaceRectTracker {
public:
  explicit ScriptedTracker(FaceScript& ioScript) : mScript(ioScript) {}
  void Configure(const lumora::PlayTimeParams&) override {}
  bool Track(const Image&, lumora::PlayTimeContext*) override {
    ++mScript.mTracked;
    return mScript.mFace;
  }
  bool HasFace() const override { return mScript.mFace; }
  bool HasFaceOrRecent() const override { return mScript.mFace || mScript.mRecent; }
  void GetFaceRect(int32_t outRect[4]) const override { GetOuterRect(outRect); }
  void GetOuterRect(int32_t outRect[4]) const override {
    const bool any = HasFaceOrRecent();
    outRect[0] = any ? mScript.mOuter.x0 : -1;
    outRect[1] = any ? mScript.mOuter.y0 : -1;
    outRect[2] = any ? mScript.mOuter.x1 : -1;
    outRect[3] = any ? mScript.mOuter.y1 : -1;
  }

private:
  FaceScript& mScript;
};

lumora::PlayTimeParams Params(const std::string& inOutputMode, bool inDebugRects = false) {
  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_WebCamWithPoorDepth;
  if (!inOutputMode.empty()) params.mCustom["outputMode"] = Variant(inOutputMode);
  if (inDebugRects) params.mCustom["debugRects"] = Variant(true);
  return params;
}

std::unique_ptr<WebCamWithPoorDepth> MakeStage(const lumora::PlayTimeParams& inParams, FaceScript& ioScript) {
  WebCamWithPoorDepthFactories factories;
  factories.mFaceTracker = [&ioScript](const lumora::PlayTimeParams&) {
    return std::unique_ptr<FaceRectTracker>(new ScriptedTracker(ioScript));
  };
  return std::unique_ptr<WebCamWithPoorDepth>(WebCamWithPoorDepth::Create(inParams, factories));
}

// One frame through the stage with a result image of inFill; the result afterwards.
struct Runner {
  lumora::PlayTimeContext context;
  Image previous;

  Runner() {
    context.mProcessingWidth = kWidth;
    context.mProcessingHeight = kHeight;
  }
  const Image& Run(lumora::PlayTimeProcess& ioStage, const Image& inFrame, uint8_t inFill = 0,
                   const Image& inDepth = Image()) {
    context.mCurrentImage = inFrame;
    context.mReferenceImage = previous.IsValid() ? previous : Image();
    context.mSceneChange = previous.IsValid() ? 0.0 : 1.0;
    context.mMatte = testing::Grey(kWidth, kHeight, inFill);
    context.mSideImages[0] = inDepth;
    ioStage.Process(context);
    previous = inFrame;
    return context.mMatte;
  }
};

// The overlap of the matte's pixels above inLevel with the person.
double IoU(const Image& inMatte, const testing::PersonScene& inScene, int inLevel = 127) {
  int both = 0, either = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool person = x >= inScene.mFirst[size_t(y)] && x < inScene.mEnd[size_t(y)];
      const bool cut = inMatte.GetRow(y)[x] > inLevel;
      both += person && cut;
      either += person || cut;
    }
  return either ? double(both) / either : 0.0;
}

bool Same(const Image& inA, const Image& inB) {
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel())) != 0)
      return false;
  return true;
}

class WebCamWithPoorDepthTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

// The working mode: the first face frame teaches the background model and cuts out in the same
// frame; the cut-out settles on the person and survives losing the face.
TEST_F(WebCamWithPoorDepthTest, LearnsFromTheFirstFaceAndKeepsCuttingOut) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  FaceScript script;
  auto stage = MakeStage(Params(""), script);
  ASSERT_TRUE(stage);
  Runner runner;
  // No face yet: nothing learned, nothing cut out.
  const Image& first = runner.Run(*stage, scene.mFrame, 77);
  EXPECT_FALSE(stage->HasLearned());
  EXPECT_TRUE(Same(first, testing::Grey(kWidth, kHeight, 0)));
  script.mFace = true;
  script.mOuter = scene.mFace;
  const Image& learned = runner.Run(*stage, scene.mFrame);
  EXPECT_TRUE(stage->HasLearned());
  // Cut out at once, though faintly: the accumulation starts from the empty previous output.
  EXPECT_GE(IoU(learned, scene, 0), 0.8);
  // Under a sanitizer fewer frames: the cut-out settles within a few.
  const int settling = vek::testing::kSanitized ? 4 : 10, lost = vek::testing::kSanitized ? 1 : 3;
  for (int i = 0; i < settling; ++i) runner.Run(*stage, scene.mFrame);
  EXPECT_GE(IoU(runner.context.mMatte, scene), 0.8);
  // The face is lost: the model keeps cutting out.
  script.mFace = false;
  script.mRecent = false;
  for (int i = 0; i < lost; ++i) runner.Run(*stage, scene.mFrame);
  EXPECT_GE(IoU(runner.context.mMatte, scene), 0.8);
  EXPECT_EQ(script.mTracked, 2 + settling + lost);
}

// The intermediate images, all from one sequence run by one stage per mode: the mask is the
// tri-map where it leans to the person, else pulled toward 128 by skin and motion with a flooring
// shift; without a face the tri-map and the mask show 0.
TEST_F(WebCamWithPoorDepthTest, MaskCombinesTriMapSkinAndMotion) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  // A second frame with the person moved right by 6 columns, so that motion is not 0.
  Image moved = testing::MakeRGB(kWidth, kHeight, 0, 0, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(moved.GetWritableRow(y) + 18, scene.mFrame.GetRow(y), size_t(kWidth - 6) * 3);
    std::memcpy(moved.GetWritableRow(y), scene.mFrame.GetRow(y), 18);
  }
  const char* modes[] = {"TriMap", "Skin", "Motion Mask", "Mask"};
  FaceScript script{true, false, scene.mFace, 0};
  std::vector<Image> outputs;
  // The four runs must fit the same torso: its search draws random numbers, so every run holds the
  // pool (its jobs then run on this thread) and starts from one seed. Nothing runs concurrently
  // there, so a sanitizer gets the first moved frame only.
  const int frames = vek::testing::kSanitized ? 2 : 4;
  {
    const vek::testing::HeldPool held;
    for (const char* mode : modes) {
      SeedRand15(2024);
      auto stage = MakeStage(Params(mode), script);
      ASSERT_TRUE(stage);
      Runner runner;
      for (int i = 0; i < frames; ++i) runner.Run(*stage, i % 2 ? moved : scene.mFrame);
      outputs.push_back(runner.context.mMatte);
    }
  }
  int pulled = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int t = outputs[0].GetRow(y)[x], s = outputs[1].GetRow(y)[x], m = outputs[2].GetRow(y)[x];
      // Worked from the rule: 128 + floor((256 - min(2m, 255)) (256 - s) (t - 128) / 65536).
      const long product = long(256 - std::min(2 * m, 255)) * (256 - s) * (t - 128);
      const long floored = product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
      const int want = t >= 128 ? t : int(128 + floored);
      ASSERT_EQ(outputs[3].GetRow(y)[x], want) << x << "," << y << " t " << t << " s " << s << " m " << m;
      pulled += t < 128 && want != t;
    }
  EXPECT_GT(pulled, 0);
  // Without a face, "TriMap" and "Mask" write 0 over the result.
  script.mFace = false;
  for (const char* mode : {"TriMap", "Mask"}) {
    auto stage = MakeStage(Params(mode), script);
    Runner runner;
    EXPECT_TRUE(Same(runner.Run(*stage, scene.mFrame, 200), testing::Grey(kWidth, kHeight, 0))) << mode;
  }
}

TEST_F(WebCamWithPoorDepthTest, RawLeavesTheResultAndSkipsEverything) {
  const Image frame = testing::MakeRGB(kWidth, kHeight, 90, 120, 30);
  FaceScript script{true, false, Rect{100, 40, 140, 90}, 0};
  auto stage = MakeStage(Params("Raw"), script);
  ASSERT_TRUE(stage);
  Runner runner;
  Image result = testing::Grey(kWidth, kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) result.GetWritableRow(y)[x] = uint8_t(x * 7 + y * 3);
  runner.context.mCurrentImage = frame;
  runner.context.mMatte = result;
  const Image before(result, Rect{0, 0, kWidth, kHeight}, true);
  stage->Process(runner.context);
  EXPECT_TRUE(Same(runner.context.mMatte, before));
  EXPECT_EQ(script.mTracked, 0);
  EXPECT_FALSE(stage->HasLearned());
}

// Frames whose input or result do not fit are skipped without touching the result.
TEST_F(WebCamWithPoorDepthTest, SkipsFramesThatDoNotFit) {
  FaceScript script{true, false, Rect{100, 40, 140, 90}, 0};
  auto stage = MakeStage(Params("Edges"), script);
  const Image rgb = testing::MakeRGB(kWidth, kHeight, 1, 2, 3);
  struct Case {
    const char* what;
    Image input, result;
  } cases[] = {
      {"input of another size", testing::MakeRGB(kWidth, kHeight - 1, 1, 2, 3), testing::Grey(kWidth, kHeight, 9)},
      {"grey input", testing::Grey(kWidth, kHeight, 5), testing::Grey(kWidth, kHeight, 9)},
      {"result of another size", rgb, testing::Grey(kWidth - 2, kHeight, 9)},
      {"16-bit result", rgb, Image(kWidth, kHeight, PixelFormat_UInt16)},
  };
  for (Case& c : cases) {
    lumora::PlayTimeContext context;
    context.mProcessingWidth = kWidth;
    context.mProcessingHeight = kHeight;
    context.mCurrentImage = c.input;
    if (c.result.GetFormat() == PixelFormat_UInt16) c.result.Clear();
    context.mMatte = c.result;
    const Image before(c.result, Rect{0, 0, int32_t(c.result.GetWidth()), int32_t(c.result.GetHeight())}, true);
    stage->Process(context);
    EXPECT_TRUE(Same(context.mMatte, before)) << c.what;
  }
  EXPECT_EQ(script.mTracked, 0);
}

// "Edges": the sum of the colour steps to the left and upper neighbours of the 3 x 3 mean, capped
// at 255. A bright lower-right quadrant: along its left side the mean steps 0, 85, 170, 255; inside
// its corner both steps are 85 per channel, 510 in all.
TEST_F(WebCamWithPoorDepthTest, EdgesOfTheLightlyBlurredFrame) {
  Image frame = testing::MakeRGB(kWidth, kHeight, 0, 0, 0);
  for (int y = 90; y < kHeight; ++y)
    for (int x = 160; x < kWidth; ++x) testing::SetPixel(frame, x, y, 255, 255, 255);
  FaceScript script;
  auto stage = MakeStage(Params("Edges"), script);
  Runner runner;
  const Image& edges = runner.Run(*stage, frame, 77);
  EXPECT_EQ(edges.GetRow(0)[0], 0);
  EXPECT_EQ(edges.GetRow(40)[40], 0);
  const uint8_t* row = edges.GetRow(150);
  EXPECT_EQ(std::vector<int>(row + 158, row + 163), (std::vector<int>{0, 255, 255, 255, 0}));
  EXPECT_EQ(edges.GetRow(91)[161], 255);
}

// "debugRects" outlines the outer face rectangle, 192 for a face of this frame and 96 for a recent
// one, clipped where the rectangle leaves the image.
TEST_F(WebCamWithPoorDepthTest, DebugRectanglesAreClippedOutlines) {
  const Image frame = testing::MakeRGB(kWidth, kHeight, 40, 40, 40);
  FaceScript script{true, false, Rect{300, -10, 340, 30}, 0};
  auto stage = MakeStage(Params("Motion Mask", true), script);
  Runner runner;
  const Image& seen = runner.Run(*stage, frame);
  EXPECT_EQ(seen.GetRow(29)[310], 192);   // bottom row
  EXPECT_EQ(seen.GetRow(10)[300], 192);   // left column
  EXPECT_EQ(seen.GetRow(0)[319], 0);      // the right column lies outside
  EXPECT_EQ(seen.GetRow(10)[310], 0);     // inside the rectangle: no motion
  script.mFace = false;
  script.mRecent = true;
  script.mOuter = Rect{20, 150, 60, 200};
  const Image& recent = runner.Run(*stage, frame);
  EXPECT_EQ(recent.GetRow(150)[40], 96);  // top row
  EXPECT_EQ(recent.GetRow(179)[20], 96);  // left column down to the last row
  EXPECT_EQ(recent.GetRow(179)[40], 0);   // the bottom row lies outside
}

// A depth camera's depth is filtered against the previous frame; an all-zero one is no depth.
// "Raw 2" shows the filled depth while a face is held (without one the output is zeroed).
TEST_F(WebCamWithPoorDepthTest, DepthIsFilteredOnlyWhenThereIsSome) {
  const Image frame = testing::MakeRGB(kWidth, kHeight, 40, 40, 40);
  FaceScript script{false, true, Rect{140, 40, 180, 80}, 0};
  auto stage = MakeStage(Params("Raw 2"), script);
  Runner runner;
  Image depth = testing::Grey(kWidth, kHeight, 100);
  for (int x = 0; x < kWidth; ++x) depth.GetWritableRow(50)[x] = 0;
  depth.GetWritableRow(52)[30] = 250;  // two rows from the hole row: five zeros in its window
  const Image& filled = runner.Run(*stage, frame, 0, depth);
  EXPECT_EQ(filled.GetRow(10)[10], 100);
  EXPECT_EQ(filled.GetRow(52)[30], 0);
  EXPECT_EQ(filled.GetRow(52)[31], 100);
  // An all-zero depth skips the filter: the filled depth stays as it was.
  const Image& kept = runner.Run(*stage, frame, 0, testing::Grey(kWidth, kHeight, 0));
  EXPECT_EQ(kept.GetRow(10)[10], 100);
  // Where the depth holes, the unchanged colour fills from the previous (cleaned) depth.
  Image holes = testing::Grey(kWidth, kHeight, 120);
  for (int y = 60; y < 70; ++y)
    for (int x = 60; x < 70; ++x) holes.GetWritableRow(y)[x] = 0;
  const Image& refilled = runner.Run(*stage, frame, 0, holes);
  EXPECT_EQ(refilled.GetRow(65)[65], 100);
  EXPECT_EQ(refilled.GetRow(20)[20], 120);
}

// Settings survive an unknown output mode; another EnhanceMode replaces the stage.
TEST_F(WebCamWithPoorDepthTest, ReconfigureKeepsOrReplacesTheStage) {
  FaceScript script;
  auto stage = MakeStage(Params("Skin"), script);
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->GetOutputMode(), WebCamWithPoorDepth::kSkin);
  EXPECT_EQ(stage->Reconfigure(Params("No Such Mode"), kWidth, kHeight), stage.get());
  EXPECT_EQ(stage->GetOutputMode(), WebCamWithPoorDepth::kSkin);
  EXPECT_EQ(stage->Reconfigure(Params("Motion Mask"), kWidth, kHeight), stage.get());
  EXPECT_EQ(stage->GetOutputMode(), WebCamWithPoorDepth::kMotionMask);
  EXPECT_EQ(stage->GetInputType(PixelFormat_YUV), PixelFormat_RGB);
  EXPECT_TRUE(stage->Wants(lumora::PlayTimeProcess::kFeatureDepthView));
  EXPECT_FALSE(stage->Wants(lumora::PlayTimeProcess::kFeatureSideView));
  int w = 0, h = 0;
  EXPECT_TRUE(stage->GetPreferredSize(&w, &h, *std::make_unique<lumora::PlayTimeContext>()));
  EXPECT_EQ(w * 1000 + h, 320180);
  lumora::PlayTimeParams other = Params("");
  other.mEnhanceMode = lumora::EnhanceMode_Off;
  std::unique_ptr<lumora::PlayTimeProcess> replacement(stage.release()->Reconfigure(other, kWidth, kHeight));
  ASSERT_TRUE(replacement);
  EXPECT_EQ(dynamic_cast<WebCamWithPoorDepth*>(replacement.get()), nullptr);
  // The engine's factory makes the real stage for mode 12.
  std::unique_ptr<lumora::PlayTimeProcess> made(CreateWebCamWithPoorDepth(Params("")));
  EXPECT_NE(dynamic_cast<WebCamWithPoorDepth*>(made.get()), nullptr);
}

}  // namespace
}  // namespace vek::gfx
