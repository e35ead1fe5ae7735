// The background detector over 60 frames of the made head-and-shoulders video, the face handed in
// through the face state as a detector would: once the statistics have settled, the matte must
// cover the cut-out, with the default chain and with the superpixel chain.
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "vek/PixelFormat.h"
#include "vek/Random.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;
namespace testing = vek::gfx::testing;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 60;
constexpr int kSettled = 10;

// The IoU of the matte with the cut-out for every frame from the tenth on.
std::vector<double> RunSequence(const std::vector<std::pair<std::string, vek::Variant>>& inSettings) {
  testing::HeadShouldersSequence sequence(kWidth, kHeight);
  PlayTimeParams params;
  params.mMotionDetection = 17;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  for (const auto& [key, value] : inSettings) params.mCustom[key] = value;
  std::unique_ptr<PlayTimeProcess> stage(CreateBackgroundDetector(params, kWidth, kHeight));
  EXPECT_NE(stage, nullptr);
  if (!stage) return {};
  vek::SeedRand15(12345);
  PlayTimeContext context;
  context.mProcessingWidth = kWidth;
  context.mProcessingHeight = kHeight;
  context.mInputWidth = kWidth;
  context.mInputHeight = kHeight;
  context.mVideoMode = true;
  std::vector<double> scores;
  for (int i = 0; i < kFrames; ++i) {
    const testing::HeadShouldersFrame frame = sequence.Frame(i);
    context.mCurrentImage = frame.mFrame;
    context.mMatte = Image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
    context.mMatte.Clear();
    context.mDebugImage.Reset();
    context.mContinue = context.mRunStages = true;
    context.mPersonValid = false;
    context.mFaceState.NewFrame();
    context.mFaceState.mFace = {frame.mFaceBox.x0, frame.mFaceBox.y0, frame.mFaceBox.x1, frame.mFaceBox.y1};
    context.mFaceState.mFound = true;
    context.mFaceState.mDone = true;
    stage->Process(context);
    EXPECT_TRUE(context.mContinue);
    EXPECT_TRUE(context.mPersonValid);
    if (i >= kSettled) scores.push_back(testing::MaskIoU(context.mMatte, frame.mCutOut));
  }
  return scores;
}

// One worker searches the torso shape in a fixed order, so every frame must reach the limit. With
// more workers each search step perturbs whichever best shape the others have left at that moment,
// so the result differs from run to run (the search does not promise more), most of all when the
// workers share one core: 8 workers on one core, 100 runs alone and 15 beside two busy loops, gave
// default-chain means of 0.912 to 0.95 (one worker: 0.929) and frames down to 0.862. The mean must
// still clear the limit, by less than one worker's margin, and no frame may fall far below it.
void ExpectScores(const std::vector<double>& inScores, double inLimit, unsigned inWorkers) {
  ASSERT_EQ(inScores.size(), size_t(kFrames - kSettled));
  const double floor = inWorkers == 1 ? inLimit : inLimit - 0.12;
  double sum = 0.0;
  for (size_t i = 0; i < inScores.size(); ++i) {
    EXPECT_GE(inScores[i], floor) << "frame " << i + kSettled;
    sum += inScores[i];
  }
  EXPECT_GE(sum / inScores.size(), inLimit + (inWorkers == 1 ? 0.05 : 0.03));
}

// One worker or eight: the matte must hold either way.
class BackgroundDetectorSequence : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, GetParam()); }
};

TEST_P(BackgroundDetectorSequence, DefaultChainCoversTheCutOut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  ExpectScores(RunSequence({}), 0.85, GetParam());
}

TEST_P(BackgroundDetectorSequence, SegmentChainCoversTheCutOut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  ExpectScores(RunSequence({{"bgprocess", "segment"}, {"torsoFilter", "segmentCut"}}), 0.8, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Workers, BackgroundDetectorSequence, ::testing::Values(1u, 8u));

}  // namespace
}  // namespace lumora
