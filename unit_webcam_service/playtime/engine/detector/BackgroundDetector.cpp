#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"

#include "unit_webcam_service/playtime/core/Maximiser.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/depth/cleanup/DynamicDepthCutoff.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundModel.h"
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/matte/background/MaskedGlobalHistogram.h"
#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentMotion.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"
#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"
#include "unit_webcam_service/playtime/torso/models/TorsoAdjust.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBanded.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <new>
#include <string>

namespace lumora {

namespace {

// Texts of the settings map to their codes exactly, case included; anything unlisted takes the
// fallback.
struct TextCode {
  const char* mText;
  int32_t mCode;
};

template <size_t N>
int32_t CodeOf(const std::string& inText, const TextCode (&inTable)[N], int32_t inFallback) {
  for (const TextCode& entry : inTable)
    if (inText == entry.mText) return entry.mCode;
  return inFallback;
}

const TextCode kHistoTypes[] = {
    {"RGB", 0}, {"RGB texture", 2}, {"RGB gradient", 3}, {"RGB texture rect", 4}, {"HSL", 5}};
const TextCode kBackgroundModes[] = {{"off", 0}, {"just me", 2}, {"bg prob", 3}, {"simple", 4}, {"segment", 5}};
const TextCode kBaseViews[] = {{"trimap", 1},  {"torsoProb", 2},     {"torsoBlur", 3},       {"nmap", 4},
                               {"torsoBits", 5}, {"torsoTemplate", 6}, {"torsoTriHistoMap", 7}};
const TextCode kRefinementModes[] = {
    {"adjusted", 1}, {"just adjusted", 2}, {"seg weights", 3}, {"torso banded", 4}, {"input", 5}};
const TextCode kFilterModes[] = {{"inner", 1},       {"outer", 2},          {"mixed", 3},
                                 {"interpolated", 4}, {"superPixels", 5},    {"superPixelsLBP", 6},
                                 {"segmentCut", 7},   {"segs", 8}};
const TextCode kMaximiserSources[] = {{"raw", 0}, {"smooth", 1}};
const TextCode kGainModes[] = {
    {"off", 0}, {"rebalance", 0}, {"luma", 2}, {"raw rgb", 3}, {"raw luma", 4}, {"averaged rgb", 5}};
const TextCode kMotionModes[] = {{"raw", 1}, {"memory", 2}, {"segment", 3}};
const TextCode kSuperSmoothModes[] = {{"Ultra", 1}, {"LBP", 2}, {"segmentCut", 3}, {"grabCut", 4}};
const TextCode kDepthLevels[] = {{"Off", BackgroundDetector::kDepthOff},
                                 {"Process", BackgroundDetector::kDepthProcess},
                                 {"Torso", BackgroundDetector::kDepthTorso},
                                 {"Torso and Output", BackgroundDetector::kDepthTorsoOutput},
                                 {"Torso, Output, Finish", BackgroundDetector::kDepthFinish}};

// "Relax..." is the relaxed shape, "Pointy" the point outline, anything else the torso primitives.
int32_t ModelKindOf(const std::string& inText) {
  if (inText.compare(0, 5, "Relax") == 0) return 1;
  if (inText == "Pointy") return 2;
  return 0;
}

template <class T>
bool Switch(std::unique_ptr<T>& ioMember, bool inWanted, std::unique_ptr<T> (*inFactory)(int, int), int inWidth,
            int inHeight) {
  if (!inWanted) {
    ioMember.reset();
  } else if (!ioMember) {
    ioMember = inFactory(inWidth, inHeight);
    return ioMember != nullptr;
  }
  return true;
}

}  // namespace

BackgroundDetector::BackgroundDetector(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : mParams(inParams), mWidth(inWidth), mHeight(inHeight) {
  mColourHistogram.reset(vek::gfx::CreateMaskedGlobalHistogram(inWidth, inHeight, vek::gfx::kDefaultHistogramLevels, 0));
  mMaximiser = vek::gfx::CreateMaximiser(inWidth, inHeight);
  mTorso.reset(vek::gfx::CreateTorso(0));
  mSceneMotion = vek::gfx::CreateSceneMotionDetector();
  mSkinDetector = vek::gfx::CreateSkinDetector();
  mTriMapInterpolator = vek::gfx::CreateTriMapInterpolator();
  mDepthFilter = vek::gfx::CreateDepthCameraFilter();
  mDepthCutoff = vek::gfx::CreateDynamicDepthCutoff();
  // The stage runs its members without checks, so one that cannot be made fails the whole stage.
  mComplete = mColourHistogram && mMaximiser && mTorso && mSceneMotion && mSkinDetector && mTriMapInterpolator &&
              mDepthFilter && mDepthCutoff && ReadSettings();
}

BackgroundDetector::~BackgroundDetector() {
  // The segmented background and the segment motion read the graph: they go first.
  mBackgroundInfo.reset();
  mSegmentMotion.reset();
  mSegmentGraph.reset();
}

BackgroundDetector* CreateBackgroundDetector(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  BackgroundDetector* stage = new (std::nothrow) BackgroundDetector(inParams, inWidth, inHeight);
  if (stage && !stage->IsComplete()) {
    delete stage;
    return nullptr;
  }
  return stage;
}

int BackgroundDetector::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

bool BackgroundDetector::NeedsHistory(int) { return false; }

bool BackgroundDetector::Wants(int inFeature) { return inFeature == kFeatureDepthView; }

bool BackgroundDetector::GetPreferredSize(int*, int*, PlayTimeContext&) { return false; }

PlayTimeProcess* BackgroundDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  // The mode the motion factory would choose decides, so a "motionProcess" that asks for another
  // stage is not left unserved.
  if (inWidth == mWidth && inHeight == mHeight && GetMotionMode(inParams) == GetMotionMode(mParams)) {
    mParams = inParams;
    if (ReadSettings()) return this;
    delete this;
    return nullptr;
  }
  delete this;
  return CreateMotionDetector(inParams, inWidth, inHeight);
}

bool BackgroundDetector::EnableBackgroundMotion(bool inWanted) {
  return Switch(mBackgroundMotion, inWanted, vek::gfx::CreateBackgroundMotion, mWidth, mHeight);
}

bool BackgroundDetector::EnableMotionMemory(bool inWanted) {
  return Switch(mMotionMemory, inWanted, vek::gfx::CreateMotionMemory, mWidth, mHeight);
}

bool BackgroundDetector::EnableOcclusion(bool inWanted) {
  return Switch(mOcclusion, inWanted, vek::gfx::CreateHistoOcclusion, mWidth, mHeight);
}

bool BackgroundDetector::EnableSegmentMotion(bool inWanted) {
  return Switch(mSegmentMotion, inWanted, vek::gfx::CreateSegmentMotion, mWidth, mHeight);
}

bool BackgroundDetector::ReadSettings() {
  const vek::Variant custom = mParams.mCustom;
  auto text = [&custom](const char* inKey, const char* inDefault) { return custom[inKey].AsString(inDefault); };
  auto number = [&custom](const char* inKey, int inDefault) { return custom[inKey].AsInt(inDefault); };
  auto flag = [&custom](const char* inKey, bool inDefault) { return custom[inKey].AsBool(inDefault); };

  // 1. The torso model, remade only when one of its two codes changes.
  const int32_t modelKind = ModelKindOf(text("torsoModel", "default"));
  const int32_t histoCode = CodeOf(text("histoType", "Normal"), kHistoTypes, -1);
  if (histoCode != mHistoCode || modelKind != mModelKind || !mTorso) {
    mHistoCode = histoCode;
    mModelKind = modelKind;
    mTorso.reset();
    if (histoCode == -1)
      mTorso.reset(vek::gfx::CreateTorso(modelKind));
    else
      mTorso.reset(vek::gfx::CreateTorso2Model(histoCode));
    if (!mTorso) return false;
  }

  // 2.
  mTorsoSegment = text("torsoSegment", "off") != "off";
  mTorso->Configure(custom);

  // 3, 4.
  mUseHistogram = flag("ghisto", true);
  mColourHistogram->SetLevels(number("ghistoLevels", vek::gfx::kDefaultHistogramLevels));
  mMaskSkin = flag("maskSkin", false);
  mMaskMotion = flag("maskMotion", false);
  mSmoothCells = flag("smoothCells", true);

  // 5; the statistics follow in step 19, once the segment graph is settled.
  const int32_t previousBackgroundMode = mBackgroundMode;
  mBackgroundMode = CodeOf(text("bgprocess", "motion"), kBackgroundModes, 1);

  // 6 to 8.
  mBaseView = CodeOf(text("torsoBase", "trimap"), kBaseViews, 0);
  mRefinementMode = CodeOf(text("torsoRefinement", "none"), kRefinementModes, 0);
  mAdjustPositionWeight = number("adjustPositionWeight", 0);
  mBottomUp = text("adjustScanMode", "TopDown") == "BottomUp";
  mAdjustOuterEdge = number("adjustOuterEdge", 100) * 0.01;
  mAdjustInnerZone = number("adjustInnerZone", 100) * 0.01;

  // 9 to 11.
  mFilterMode = CodeOf(text("torsoFilter", "mixed"), kFilterModes, 0);
  mMaximiserSource = CodeOf(text("maximizer", "smooth"), kMaximiserSources, 2);
  const int32_t gainMode = CodeOf(text("rgbTrack", "rgb"), kGainModes, 1);
  if (gainMode != mGainMode) mGainPrevious.Reset();
  mGainMode = gainMode;

  // 12. The diagonal allowances are the straight ones scaled by "diagfact" percent.
  const int diagonalFactor = number("diagfact", 70);
  mInnerOffset = number("inoffset", 12);
  mInnerDiagonal = int32_t(mInnerOffset * double(diagonalFactor) * 0.01);
  mOuterOffset = number("outoffset", 12);
  mOuterDiagonal = int32_t(mOuterOffset * double(diagonalFactor) * 0.01);
  mEdgeGain = number("edgegain", 3);

  // 13 to 15.
  std::string view = text("segDebug", "");
  if (view.empty()) view = text("bgDebug", "off");
  mDebugView = vek::gfx::ParseBgDebug(view);
  mMotionMode = CodeOf(text("detectMotion", "off"), kMotionModes, 0);
  mSuperSmoothMode = CodeOf(text("superSmooth", "off"), kSuperSmoothModes, 0);

  // 16.
  if (!EnableBackgroundMotion(mMotionMode == 1 || mMotionMode == 2)) return false;
  if (!EnableMotionMemory(mMotionMode == 2)) return false;
  if (!EnableOcclusion(flag("occlusionDetect", false) || mDebugView == vek::gfx::BgDebug_Occlusion)) return false;

  // 17. The graph with segment motion for the motion views, the graph alone for the segment steps.
  const bool withMotion = mMotionMode == 3 || mDebugView == vek::gfx::BgDebug_SegMotion;
  const bool graphWanted = withMotion || (mFilterMode >= 5 && mFilterMode <= 8) || mTorsoSegment ||
                           mSuperSmoothMode != 0 || mRefinementMode == 3 || mBackgroundMode == 5;
  if (!graphWanted) {
    mSegmentMotion.reset();
    mSegmentGraph.reset();
  } else if (!mSegmentGraph) {
    mSegmentGraph.reset(vek::gfx::CreateSLICSegmentGraph(mWidth, mHeight, &mFilterWeighter, &mCutWeighter));
    if (!mSegmentGraph) return false;
  }
  if (!EnableSegmentMotion(withMotion)) return false;

  // 18.
  if (mSegmentGraph) {
    mSuperPasses = number("superPasses", 20);
    mSegmentGraph->SetParams(custom);
    mFilterWeighter.SetDRgb(number("segmentDRgb", 33));
    const int radius = number("segmentFilterInverseRad", 0);
    mFilterWeighter.SetXyScale(radius == 0 ? 0.0 : double(mWidth) * mHeight / (double(radius) * radius));
    mCutWeighter = mFilterWeighter;
    mCutWeighter.SetScale(number("segCutEdge", 50) * 0.033);
    // Labels are 16-bit and a segment needs a pixel: the count stays within both, and the product
    // is taken wide so a huge setting cannot wrap.
    const int64_t pixels = std::max<int64_t>(int64_t(mWidth) * mHeight, 0);
    const int64_t target = std::max<int64_t>(int64_t(number("segmentCount", 10)) * 100, 10);
    mSegmentTarget = int32_t(std::min({target, int64_t(vek::gfx::kMaxSegmentLabels), pixels}));
    if (mSegmentMotion) {
      vek::gfx::SegmentMotionParams motion;
      motion.mMaxSad = number("moMaxSad", 24);
      motion.mStationary = number("moStationary", 10) * 0.1;
      motion.mNeighbourWeight = number("moNeighbourWeight", 40) * 0.1;
      motion.mBackgroundWeight = number("moBackgroundWeight", 40) * 0.1;
      motion.mTorsoEnergy = number("moTorsoEnergy", 5) * 0.001;
      motion.mMotionEnergy = number("moMotionEnergy", 20) * 0.001;
      const std::string search = text("moSearch", "full rgb");
      motion.mFullSearch = search == "full rgb" || search == "full luma";
      motion.mColourMatch = search == "full rgb" || search == "rgb";
      mSegmentMotion->SetParams(motion);
    }
  }

  // 19. Another kind of statistics starts from nothing; the learned background goes with them.
  if (mBackgroundMode != previousBackgroundMode) {
    mBackgroundInfo.reset();
    mBackgroundModel.reset();
    if (mBackgroundMode == 5) {
      mBackgroundInfo = vek::gfx::CreateSegmentedBackground(mWidth, mHeight, mSegmentGraph.get());
      if (!mBackgroundInfo) return false;
    } else if (mBackgroundMode >= 1 && mBackgroundMode <= 3) {
      mBackgroundInfo = vek::gfx::CreateBackgroundInfo(mWidth, mHeight, mBackgroundMode);
      if (!mBackgroundInfo) return false;
    }
  }
  if (mBackgroundInfo) mBackgroundInfo->Configure(custom);

  // 20.
  if (mGainMode == 0) {
    mGainTracker.reset();
  } else if (!mGainTracker) {
    mGainTracker = vek::gfx::CreateHistoTracker();
    if (!mGainTracker) return false;
  }

  // 21 to 24. The stage's own default depth level is below the engine's for the same key.
  mStartupMode = flag("startupCleared", false) ? 1 : flag("startupAll", false) ? 2 : 0;
  mDepthLevel = CodeOf(text("useDepth", "Torso and Output"), kDepthLevels, mDepthLevel);
  mDynamicCutoff = flag("useDynamicForegroundDepthCutoff", true);
  if (!mDynamicCutoff) mCutoffValue = uint8_t(number("foregroundDepthCutoff", 8));
  mDetectSceneMotion = flag("detectSceneMotion", false);

  // 25. Read through the stage's own map, which gains the entry when it lacks it.
  mLossDetection = mParams.mCustom["respectFaceRect"].AsString("Off") == "Loss Detection";
  return true;
}

}  // namespace lumora
