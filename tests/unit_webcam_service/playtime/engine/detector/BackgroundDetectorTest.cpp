// The background detector stage: its settings to member codes and member objects, the defaults,
// and reconfiguration, with codes taken from the settings' tables.
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"

#include "tests/support/Sanitizers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/matte/background/BgCounter.h"
#include "unit_webcam_service/playtime/matte/background/MyBackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"
#include "unit_webcam_service/playtime/motion/stages/BackgroundProcess.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullMotionDetector.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumora::BackgroundDetector;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;

using Settings = std::vector<std::pair<std::string, vek::Variant>>;

PlayTimeParams Params(const Settings& inSettings, int inMotionDetection = 17) {
  PlayTimeParams params;
  params.mMotionDetection = inMotionDetection;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  for (const auto& [key, value] : inSettings) params.mCustom[key] = value;
  return params;
}

// The stage with its members in view.
class Probe : public BackgroundDetector {
public:
  Probe(const PlayTimeParams& inParams, int inWidth, int inHeight, bool* outDestroyed = nullptr)
      : BackgroundDetector(inParams, inWidth, inHeight), mDestroyed(outDestroyed) {}
  ~Probe() override {
    if (mDestroyed) *mDestroyed = true;
  }
  using BackgroundDetector::mAdjustInnerZone;
  using BackgroundDetector::mAdjustOuterEdge;
  using BackgroundDetector::mAdjustPositionWeight;
  using BackgroundDetector::mBackgroundInfo;
  using BackgroundDetector::mBackgroundMode;
  using BackgroundDetector::mBackgroundMotion;
  using BackgroundDetector::mBaseView;
  using BackgroundDetector::mBottomUp;
  using BackgroundDetector::mCutWeighter;
  using BackgroundDetector::mCutoffValue;
  using BackgroundDetector::mDebugView;
  using BackgroundDetector::mDepthAgreement;
  using BackgroundDetector::mDepthLevel;
  using BackgroundDetector::mDetectSceneMotion;
  using BackgroundDetector::mDynamicCutoff;
  using BackgroundDetector::mEdgeGain;
  using BackgroundDetector::mFilterMode;
  using BackgroundDetector::mFilterWeighter;
  using BackgroundDetector::mGainMode;
  using BackgroundDetector::mGainPrevious;
  using BackgroundDetector::mGainTracker;
  using BackgroundDetector::mHistoCode;
  using BackgroundDetector::mInnerDiagonal;
  using BackgroundDetector::mInnerOffset;
  using BackgroundDetector::mLastTorso;
  using BackgroundDetector::mLatched;
  using BackgroundDetector::mLossDetection;
  using BackgroundDetector::mLostFrames;
  using BackgroundDetector::mMaskMotion;
  using BackgroundDetector::mMaskSkin;
  using BackgroundDetector::mMaximiserSource;
  using BackgroundDetector::mModelKind;
  using BackgroundDetector::mMotionMemory;
  using BackgroundDetector::mMotionMode;
  using BackgroundDetector::mOcclusion;
  using BackgroundDetector::mOuterDiagonal;
  using BackgroundDetector::mOuterOffset;
  using BackgroundDetector::mParams;
  using BackgroundDetector::mRefinementMode;
  using BackgroundDetector::mSegmentGraph;
  using BackgroundDetector::mSegmentMotion;
  using BackgroundDetector::mSegmentTarget;
  using BackgroundDetector::mSmoothCells;
  using BackgroundDetector::mStartupMode;
  using BackgroundDetector::mSuperPasses;
  using BackgroundDetector::mSuperSmoothMode;
  using BackgroundDetector::mTorso;
  using BackgroundDetector::mTorsoSegment;
  using BackgroundDetector::mUseHistogram;

private:
  bool* mDestroyed;
};

// The counter model's mode, or 0 when the statistics are of another kind or absent.
int CounterMode(const Probe& inProbe) {
  const auto* counter = dynamic_cast<const vek::gfx::MyBackgroundInfo<vek::gfx::BgCounter>*>(inProbe.mBackgroundInfo.get());
  return counter ? counter->GetMode() : 0;
}

TEST(BackgroundDetectorTest, DefaultsSnapshot) {
  PlayTimeParams params = Params({});
  Probe stage(params, 320, 180);
  ASSERT_TRUE(stage.IsComplete());

  // Torso primitives with no colour-model code, kept from construction.
  EXPECT_EQ(stage.mHistoCode, -1);
  EXPECT_EQ(stage.mModelKind, 0);
  EXPECT_EQ(dynamic_cast<vek::gfx::Torso2Model*>(stage.mTorso.get()), nullptr);
  EXPECT_EQ(dynamic_cast<vek::gfx::TorsoImpl<vek::gfx::RelaxedModeller>*>(stage.mTorso.get()), nullptr);
  EXPECT_FALSE(stage.mTorsoSegment);
  EXPECT_TRUE(stage.mUseHistogram);
  EXPECT_FALSE(stage.mMaskSkin);
  EXPECT_FALSE(stage.mMaskMotion);
  EXPECT_TRUE(stage.mSmoothCells);
  // "motion" statistics: the counter model.
  EXPECT_EQ(stage.mBackgroundMode, 1);
  EXPECT_EQ(CounterMode(stage), 1);
  EXPECT_EQ(stage.mBaseView, 1);
  EXPECT_EQ(stage.mRefinementMode, 0);
  EXPECT_EQ(stage.mAdjustPositionWeight, 0);
  EXPECT_FALSE(stage.mBottomUp);
  EXPECT_DOUBLE_EQ(stage.mAdjustOuterEdge, 1.0);
  EXPECT_DOUBLE_EQ(stage.mAdjustInnerZone, 1.0);
  EXPECT_EQ(stage.mFilterMode, 3);
  EXPECT_EQ(stage.mMaximiserSource, 1);
  EXPECT_EQ(stage.mGainMode, 1);
  EXPECT_NE(stage.mGainTracker, nullptr);
  // 12 x 70 % = 8.4.
  EXPECT_EQ(stage.mInnerOffset, 12);
  EXPECT_EQ(stage.mInnerDiagonal, 8);
  EXPECT_EQ(stage.mOuterOffset, 12);
  EXPECT_EQ(stage.mOuterDiagonal, 8);
  EXPECT_EQ(stage.mEdgeGain, 3);
  EXPECT_EQ(stage.mDebugView, 0);
  EXPECT_EQ(stage.mMotionMode, 0);
  EXPECT_EQ(stage.mSuperSmoothMode, 0);
  EXPECT_EQ(stage.mSegmentGraph, nullptr);
  EXPECT_EQ(stage.mSegmentMotion, nullptr);
  EXPECT_EQ(stage.mBackgroundMotion, nullptr);
  EXPECT_EQ(stage.mMotionMemory, nullptr);
  EXPECT_EQ(stage.mOcclusion, nullptr);
  EXPECT_EQ(stage.mSegmentTarget, 1000);
  EXPECT_EQ(stage.mSuperPasses, 20);
  EXPECT_EQ(stage.mStartupMode, 0);
  EXPECT_EQ(stage.mDepthLevel, BackgroundDetector::kDepthTorsoOutput);
  EXPECT_TRUE(stage.mDynamicCutoff);
  EXPECT_EQ(stage.mCutoffValue, 140);
  EXPECT_FALSE(stage.mDetectSceneMotion);
  EXPECT_FALSE(stage.mLossDetection);
  EXPECT_FLOAT_EQ(stage.mDepthAgreement, -1.0f);
  EXPECT_FALSE(stage.mLatched);

  // "respectFaceRect" is read through the stage's own map, which gains the entry; the caller's
  // parameters stay as they were.
  EXPECT_NE(stage.mParams.mCustom.Find("respectFaceRect"), nullptr);
  EXPECT_EQ(params.mCustom.Find("respectFaceRect"), nullptr);

  EXPECT_EQ(stage.GetInputType(vek::gfx::PixelFormat_I420), vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(stage.GetInputType(vek::gfx::PixelFormat_RGBA), vek::gfx::PixelFormat_RGB);
  EXPECT_TRUE(stage.Wants(PlayTimeProcess::kFeatureDepthView));
  EXPECT_FALSE(stage.Wants(PlayTimeProcess::kFeatureSideView));
  EXPECT_FALSE(stage.NeedsHistory(PlayTimeProcess::kHistoryFullRGB));
  int width = 0;
  int height = 0;
  lumora::PlayTimeContext context;
  EXPECT_FALSE(stage.GetPreferredSize(&width, &height, context));
}

struct CodeRow {
  Settings settings;
  int32_t BackgroundDetector::*member;
  int32_t expected;
};

TEST(BackgroundDetectorTest, SettingsGiveMemberCodes) {
  using D = Probe;
  const CodeRow rows[] = {
      {{{"torsoModel", "Relaxed"}}, &D::mModelKind, 1},  // a prefix match
      {{{"torsoModel", "Relax"}}, &D::mModelKind, 1},
      {{{"torsoModel", "Pointy"}}, &D::mModelKind, 2},
      {{{"torsoModel", "pointy"}}, &D::mModelKind, 0},
      {{{"histoType", "RGB texture rect"}}, &D::mHistoCode, 4},
      {{{"histoType", "HSL"}}, &D::mHistoCode, 5},
      {{{"histoType", "rgb"}}, &D::mHistoCode, -1},
      {{{"bgprocess", "off"}}, &D::mBackgroundMode, 0},
      {{{"bgprocess", "just me"}}, &D::mBackgroundMode, 2},
      {{{"bgprocess", "bg prob"}}, &D::mBackgroundMode, 3},
      {{{"bgprocess", "simple"}}, &D::mBackgroundMode, 4},
      {{{"bgprocess", "segment"}}, &D::mBackgroundMode, 5},
      {{{"bgprocess", "Off"}}, &D::mBackgroundMode, 1},
      {{{"torsoBase", "torsoProb"}}, &D::mBaseView, 2},
      {{{"torsoBase", "torsoTriHistoMap"}}, &D::mBaseView, 7},
      {{{"torsoBase", "Trimap"}}, &D::mBaseView, 0},
      {{{"torsoRefinement", "just adjusted"}}, &D::mRefinementMode, 2},
      {{{"torsoRefinement", "input"}}, &D::mRefinementMode, 5},
      {{{"torsoRefinement", "Adjusted"}}, &D::mRefinementMode, 0},
      {{{"adjustPositionWeight", 4}}, &D::mAdjustPositionWeight, 4},
      {{{"torsoFilter", "interpolated"}}, &D::mFilterMode, 4},
      {{{"torsoFilter", "segs"}}, &D::mFilterMode, 8},
      {{{"torsoFilter", "none"}}, &D::mFilterMode, 0},
      {{{"maximizer", "raw"}}, &D::mMaximiserSource, 0},
      {{{"maximizer", "very smooth"}}, &D::mMaximiserSource, 2},
      {{{"rgbTrack", "rebalance"}}, &D::mGainMode, 0},
      {{{"rgbTrack", "luma"}}, &D::mGainMode, 2},
      {{{"rgbTrack", "averaged rgb"}}, &D::mGainMode, 5},
      {{{"rgbTrack", "RGB"}}, &D::mGainMode, 1},
      // 15 x 70 % = 10.5; 20 x 55 % = 11.
      {{{"outoffset", 15}}, &D::mOuterDiagonal, 10},
      {{{"inoffset", 20}, {"diagfact", 55}}, &D::mInnerDiagonal, 11},
      {{{"edgegain", 7}}, &D::mEdgeGain, 7},
      {{{"bgDebug", "torso"}}, &D::mDebugView, 4},
      {{{"bgDebug", "torso"}, {"segDebug", "seg index"}}, &D::mDebugView, 15},
      {{{"bgDebug", "torso"}, {"segDebug", ""}}, &D::mDebugView, 4},
      {{{"detectMotion", "memory"}}, &D::mMotionMode, 2},
      {{{"detectMotion", "Raw"}}, &D::mMotionMode, 0},
      {{{"superSmooth", "grabCut"}}, &D::mSuperSmoothMode, 4},
      {{{"superSmooth", "ultra"}}, &D::mSuperSmoothMode, 0},
      {{{"startupAll", true}}, &D::mStartupMode, 2},
      {{{"startupAll", true}, {"startupCleared", "true"}}, &D::mStartupMode, 1},
      {{{"useDepth", "Off"}}, &D::mDepthLevel, 0},
      {{{"useDepth", "Torso, Output, Finish"}}, &D::mDepthLevel, 4},
      {{{"useDepth", "torso"}}, &D::mDepthLevel, 3},
      // Segment counts in hundreds, at least 10, within the 16-bit labels and the pixels.
      {{{"torsoSegment", "on"}, {"segmentCount", 0}}, &D::mSegmentTarget, 10},
      {{{"torsoSegment", "on"}, {"segmentCount", 7}}, &D::mSegmentTarget, 700},
      {{{"torsoSegment", "on"}, {"segmentCount", 1000}}, &D::mSegmentTarget, 65535},
      {{{"torsoSegment", "on"}, {"segmentCount", 2000000000}}, &D::mSegmentTarget, 65535},
      {{{"torsoSegment", "on"}, {"segmentCount", -5}}, &D::mSegmentTarget, 10},
      {{{"torsoSegment", "on"}, {"superPasses", 3}}, &D::mSuperPasses, 3},
      // Without the graph the segment settings are not read.
      {{{"segmentCount", 7}, {"superPasses", 3}}, &D::mSegmentTarget, 1000},
  };
  for (const CodeRow& row : rows) {
    std::string trace;
    for (const auto& [key, value] : row.settings) trace += key + "=" + value.AsString("") + " ";
    SCOPED_TRACE(trace);
    // Only the segment count depends on the picture (more pixels than the 16-bit labels hold);
    // under a sanitizer every other row is read on a small one, whose counters set up quickly.
    const bool small = vek::testing::kSanitized && row.member != &D::mSegmentTarget;
    Probe stage(Params(row.settings), small ? 64 : 320, small ? 48 : 240);
    ASSERT_TRUE(stage.IsComplete());
    EXPECT_EQ(stage.*row.member, row.expected);
  }

  // A small picture caps the segment count by its pixels.
  Probe small(Params({{"torsoSegment", "on"}, {"segmentCount", 5}}), 16, 12);
  EXPECT_EQ(small.mSegmentTarget, 192);
}

TEST(BackgroundDetectorTest, SettingsGiveFlagsAndValues) {
  Probe stage(Params({{"ghisto", false},
                      {"maskSkin", "true"},
                      {"maskMotion", 1},
                      {"smoothCells", "0"},
                      {"adjustScanMode", "BottomUp"},
                      {"adjustOuterEdge", 150},
                      {"adjustInnerZone", 25},
                      {"useDynamicForegroundDepthCutoff", false},
                      {"foregroundDepthCutoff", 300},
                      {"detectSceneMotion", true},
                      {"respectFaceRect", "Loss Detection"},
                      {"torsoSegment", "yes"}}),
              64, 48);
  EXPECT_FALSE(stage.mUseHistogram);
  EXPECT_TRUE(stage.mMaskSkin);
  EXPECT_TRUE(stage.mMaskMotion);
  EXPECT_FALSE(stage.mSmoothCells);
  EXPECT_TRUE(stage.mBottomUp);
  EXPECT_DOUBLE_EQ(stage.mAdjustOuterEdge, 1.5);
  EXPECT_DOUBLE_EQ(stage.mAdjustInnerZone, 0.25);
  EXPECT_FALSE(stage.mDynamicCutoff);
  EXPECT_EQ(stage.mCutoffValue, 300 - 256);  // its low byte
  EXPECT_TRUE(stage.mDetectSceneMotion);
  EXPECT_TRUE(stage.mLossDetection);
  EXPECT_TRUE(stage.mTorsoSegment);

  // The fixed cut-off is read only while the dynamic one is off.
  Probe dynamic(Params({{"foregroundDepthCutoff", 8}}), 64, 48);
  EXPECT_EQ(dynamic.mCutoffValue, 140);
  Probe exact(Params({{"respectFaceRect", "loss detection"}, {"adjustScanMode", "bottomUp"}}), 64, 48);
  EXPECT_FALSE(exact.mLossDetection);
  EXPECT_FALSE(exact.mBottomUp);
}

TEST(BackgroundDetectorTest, SegmentWeightersFollowTheSettings) {
  // 320 x 240 / 8^2 = 1200 for the position, 1 / 20^2 for the colour, 100 x 0.033 for the cut.
  Probe stage(Params({{"torsoFilter", "superPixels"},
                      {"segmentDRgb", 20},
                      {"segmentFilterInverseRad", 8},
                      {"segCutEdge", 100}}),
              320, 240);
  EXPECT_DOUBLE_EQ(stage.mFilterWeighter.GetColourCoefficient(), -1.0 / 400.0);
  EXPECT_DOUBLE_EQ(stage.mFilterWeighter.GetPositionCoefficient(), -1.0 / 1200.0);
  EXPECT_DOUBLE_EQ(stage.mFilterWeighter.GetScale(), 1.0);
  EXPECT_DOUBLE_EQ(stage.mCutWeighter.GetColourCoefficient(), -1.0 / 400.0);
  EXPECT_DOUBLE_EQ(stage.mCutWeighter.GetPositionCoefficient(), -1.0 / 1200.0);
  EXPECT_DOUBLE_EQ(stage.mCutWeighter.GetScale(), 3.3);

  // Without a radius the position does not count.
  Probe plain(Params({{"torsoFilter", "superPixels"}}), 320, 240);
  EXPECT_DOUBLE_EQ(plain.mFilterWeighter.GetPositionCoefficient(), 0.0);
  EXPECT_DOUBLE_EQ(plain.mFilterWeighter.GetColourCoefficient(), -1.0 / (33.0 * 33.0));
  EXPECT_DOUBLE_EQ(plain.mCutWeighter.GetScale(), 50 * 0.033);
}

struct MemberRow {
  Settings settings;
  bool graph;
  bool segmentMotion;
  bool backgroundMotion;
  bool motionMemory;
  bool occlusion;
  bool statistics;
  bool gainTracker;
};

TEST(BackgroundDetectorTest, SettingsMakeAndDropMembers) {
  const MemberRow rows[] = {
      {{}, false, false, false, false, false, true, true},
      {{{"detectMotion", "raw"}}, false, false, true, false, false, true, true},
      {{{"detectMotion", "memory"}}, false, false, true, true, false, true, true},
      {{{"detectMotion", "segment"}}, true, true, false, false, false, true, true},
      {{{"bgDebug", "seg motion"}}, true, true, false, false, false, true, true},
      {{{"torsoFilter", "superPixels"}}, true, false, false, false, false, true, true},
      {{{"torsoFilter", "segmentCut"}}, true, false, false, false, false, true, true},
      {{{"torsoFilter", "interpolated"}}, false, false, false, false, false, true, true},
      {{{"torsoSegment", "on"}}, true, false, false, false, false, true, true},
      {{{"superSmooth", "grabCut"}}, true, false, false, false, false, true, true},
      {{{"torsoRefinement", "seg weights"}}, true, false, false, false, false, true, true},
      {{{"bgprocess", "segment"}}, true, false, false, false, false, true, true},
      {{{"bgprocess", "off"}}, false, false, false, false, false, false, true},
      {{{"bgprocess", "simple"}}, false, false, false, false, false, false, true},
      {{{"occlusionDetect", true}}, false, false, false, false, true, true, true},
      {{{"bgDebug", "occlusion"}}, false, false, false, false, true, true, true},
      {{{"rgbTrack", "off"}}, false, false, false, false, false, true, false},
  };
  for (const MemberRow& row : rows) {
    std::string trace;
    for (const auto& [key, value] : row.settings) trace += key + "=" + value.AsString("") + " ";
    SCOPED_TRACE(trace);
    Probe stage(Params(row.settings), 64, 48);
    ASSERT_TRUE(stage.IsComplete());
    EXPECT_EQ(stage.mSegmentGraph != nullptr, row.graph);
    EXPECT_EQ(stage.mSegmentMotion != nullptr, row.segmentMotion);
    EXPECT_EQ(stage.mBackgroundMotion != nullptr, row.backgroundMotion);
    EXPECT_EQ(stage.mMotionMemory != nullptr, row.motionMemory);
    EXPECT_EQ(stage.mOcclusion != nullptr, row.occlusion);
    EXPECT_EQ(stage.mBackgroundInfo != nullptr, row.statistics);
    EXPECT_EQ(stage.mGainTracker != nullptr, row.gainTracker);
  }

  // "RGB" with "Pointy" is the template model of colour code 0.
  Probe templated(Params({{"histoType", "RGB"}, {"torsoModel", "Pointy"}}), 64, 48);
  EXPECT_NE(dynamic_cast<vek::gfx::Torso2Model*>(templated.mTorso.get()), nullptr);
  EXPECT_EQ(templated.mHistoCode, 0);
  EXPECT_EQ(templated.mModelKind, 2);
  // The segmented statistics run on the stage's own graph.
  Probe segmented(Params({{"bgprocess", "segment"}}), 64, 48);
  EXPECT_NE(dynamic_cast<vek::gfx::SegmentedBackground*>(segmented.mBackgroundInfo.get()), nullptr);
}

TEST(BackgroundDetectorTest, ReconfigureKeepsLearnedStateForTheSameSizeAndMode) {
  auto* stage = new Probe(Params({{"detectMotion", "segment"}}), 64, 48);
  ASSERT_TRUE(stage->IsComplete());
  stage->mLatched = true;
  stage->mLostFrames = 7;
  stage->mDepthAgreement = 0.5f;
  stage->mLastTorso = vek::gfx::Image(64, 48, vek::gfx::PixelFormat_UInt8);
  stage->mGainPrevious = vek::gfx::Image(64, 48, vek::gfx::PixelFormat_RGB);
  const vek::gfx::Torso* torso = stage->mTorso.get();
  const vek::gfx::BackgroundInfo* statistics = stage->mBackgroundInfo.get();

  PlayTimeProcess* kept = stage->Reconfigure(Params({{"ghisto", false}}), 64, 48);
  ASSERT_EQ(kept, stage);
  EXPECT_TRUE(stage->mLatched);
  EXPECT_EQ(stage->mLostFrames, 7);
  EXPECT_FLOAT_EQ(stage->mDepthAgreement, 0.5f);
  EXPECT_TRUE(stage->mLastTorso.IsValid());
  EXPECT_TRUE(stage->mGainPrevious.IsValid());
  EXPECT_EQ(stage->mTorso.get(), torso);
  EXPECT_EQ(stage->mBackgroundInfo.get(), statistics);
  // The new settings are read, and what they no longer want goes.
  EXPECT_FALSE(stage->mUseHistogram);
  EXPECT_EQ(stage->mSegmentGraph, nullptr);
  EXPECT_EQ(stage->mSegmentMotion, nullptr);

  // Another statistics kind and gain mode start afresh; new torso codes remake the model.
  stage->Reconfigure(Params({{"bgprocess", "just me"}, {"rgbTrack", "luma"}, {"torsoModel", "Relaxed"}}), 64, 48);
  EXPECT_EQ(CounterMode(*stage), 2);
  EXPECT_FALSE(stage->mGainPrevious.IsValid());
  EXPECT_EQ(stage->mModelKind, 1);
  EXPECT_NE(dynamic_cast<vek::gfx::TorsoImpl<vek::gfx::RelaxedModeller>*>(stage->mTorso.get()), nullptr);
  EXPECT_TRUE(stage->mLatched);

  // "useDepth" in another case keeps the level it had.
  stage->Reconfigure(Params({{"useDepth", "Process"}}), 64, 48);
  EXPECT_EQ(stage->mDepthLevel, BackgroundDetector::kDepthProcess);
  stage->Reconfigure(Params({{"useDepth", "process"}}), 64, 48);
  EXPECT_EQ(stage->mDepthLevel, BackgroundDetector::kDepthProcess);
  delete stage;
}

TEST(BackgroundDetectorTest, TheEngineInstallsItAsTheMotionStageOfModeSeventeen) {
  lumora::InstallPlayTimeFamilies();
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateMotionDetector(Params({}), 64, 48));
  EXPECT_NE(dynamic_cast<BackgroundDetector*>(stage.get()), nullptr);
}

TEST(BackgroundDetectorTest, ReconfigureReplacesItselfForAnotherSizeOrMode) {
  lumora::InstallPlayTimeFamilies();
  struct Change {
    PlayTimeParams params;
    int width;
    int height;
  };
  const Change changes[] = {
      {Params({}), 80, 48},
      {Params({}, 3), 64, 48},
      {Params({{"motionProcess", "just me"}}), 64, 48},
  };
  for (const Change& change : changes) {
    bool destroyed = false;
    auto* stage = new Probe(Params({}), 64, 48, &destroyed);
    std::unique_ptr<PlayTimeProcess> replacement(stage->Reconfigure(change.params, change.width, change.height));
    EXPECT_TRUE(destroyed);
    ASSERT_NE(replacement, nullptr);
    if (change.params.mMotionDetection == 3) {
      EXPECT_EQ(dynamic_cast<BackgroundDetector*>(replacement.get()), nullptr);
    } else if (change.width != 64) {
      EXPECT_NE(dynamic_cast<BackgroundDetector*>(replacement.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<lumora::BackgroundProcess*>(replacement.get()), nullptr);
    }
  }
}

TEST(BackgroundDetectorTest, StageThatCannotBeMadeIsNull) {
  // No statistics can be had for an empty picture.
  EXPECT_EQ(lumora::CreateBackgroundDetector(Params({}), 0, 0), nullptr);
  std::unique_ptr<BackgroundDetector> stage(lumora::CreateBackgroundDetector(Params({}), 32, 24));
  EXPECT_NE(stage, nullptr);
}

}  // namespace
