// The per-frame stage run: the stages in their fixed order with the stop points, the temporal step
// in video mode, the finishing of the matte, and the choice of fast frames.
#include "unit_webcam_service/playtime/engine/MyPlayTime.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/matte/cleanup/AlphaUpscaling.h"
#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBooster.h"
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"
#include "unit_webcam_service/playtime/matte/cleanup/IslandFilterImpl.h"
#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"
#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/Rect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lumora {

using vek::gfx::Image;

namespace {

bool IsGrey(const Image& inImage) { return inImage.IsValid() && inImage.GetFormat() == vek::gfx::PixelFormat_UInt8; }

bool SameSize(const Image& inA, const Image& inB) {
  return inA.GetWidth() == inB.GetWidth() && inA.GetHeight() == inB.GetHeight();
}

}  // namespace

void MyPlayTime::RunStage(Stage inStage) {
  if (PlayTimeProcess* stage = mStages[inStage].get()) stage->Process(mContext);
}

MyPlayTime::StopPoint MyPlayTime::StopPointFromText(const std::string& inText) {
  static const struct {
    const char* mName;
    StopPoint mPoint;
  } kStopPoints[] = {
      {"Template", StopPoint::kTemplate},
      {"Template Enhance", StopPoint::kTemplateEnhance},
      {"Torso", StopPoint::kTorso},
      {"Fader", StopPoint::kFader},
      {"Torso Filter", StopPoint::kTorsoFilter},
      {"Motion Detect", StopPoint::kMotionDetect},
      {"Global Filter", StopPoint::kGlobalFilter},
      {"Island Filter", StopPoint::kIslandFilter},
      {"Accumulation", StopPoint::kAccumulation},
      {"Before Fade", StopPoint::kBeforeFade},
  };
  for (const auto& entry : kStopPoints)
    if (inText == entry.mName) return entry.mPoint;
  return StopPoint::kNone;
}

void MyPlayTime::StopAt(StopPoint inPoint) {
  if (mStopPoint == inPoint) mContext.mContinue = false;
}

bool MyPlayTime::Run() {
  PlayTimeContext& c = mContext;
  if (!mStages[kTemplate] || c.mCurrentFrameId == 0 || !c.mCurrentImage.IsValid()) return false;
  if (c.mDebugView) c.mDebugView->BeginFrame(1);

  // What the stage chain wants of the input: its pixel type and, from the stages that ask, a size.
  int type = c.mCurrentImage.GetFormat();
  int w = c.mProcessingWidth;
  int h = c.mProcessingHeight;
  bool requested = false;
  for (auto& stage : mStages) {
    if (!stage) continue;
    type = stage->GetInputType(type);
    if (stage->GetPreferredSize(&w, &h, c)) requested = true;
  }
  if (type != c.mCurrentImage.GetFormat()) {
    Image converted;
    if (c.mCurrentImage.ConvertInto(converted, type, 1)) c.mCurrentImage = converted;
    c.NewFrame();
  }
  const bool wasRequested = c.mPreferredSizeActive;
  c.mPreferredSizeActive = requested;
  if (requested &&
      (int64_t(w) * h != c.mPreferredPixelCount || w != c.mProcessingWidth || h != c.mProcessingHeight)) {
    c.mPreferredPixelCount = int32_t(int64_t(w) * h);
    ChooseProcessingSize(int(mInputFormat.mWidth), int(mInputFormat.mHeight), true);
  } else if (!requested && wasRequested) {
    c.mPreferredPixelCount = 0;
    ChooseProcessingSize(int(mInputFormat.mWidth), int(mInputFormat.mHeight), true);
  }

  const uint32_t processingWidth = uint32_t(c.mProcessingWidth), processingHeight = uint32_t(c.mProcessingHeight);
  if (!c.mMatte.GetDescriptor().Matches(processingWidth, processingHeight, vek::gfx::PixelFormat_UInt8)) {
    // The last frame's matte is of the input's size: take a kept one, which a stage with a matte of
    // its own (the template) usually replaces, leaving it free for the next frame.
    Image& own = vek::gfx::FirstUnheld(mWorkingMattes);
    if (vek::gfx::AllocateOwn(own, processingWidth, processingHeight, vek::gfx::PixelFormat_UInt8))
      c.mMatte = own;
    else
      c.mMatte.Allocate(processingWidth, processingHeight, vek::gfx::PixelFormat_UInt8);
  }
  if (!c.mMatte.IsValid()) c.mMatte = Image(processingWidth, processingHeight, vek::gfx::PixelFormat_UInt8);

  if (c.mProperties.GetType() != vek::Variant::kStringMap) c.mProperties = vek::Variant(vek::Variant::kStringMap);
  char resolution[32];
  std::snprintf(resolution, sizeof(resolution), "%dx%d", c.mProcessingWidth, c.mProcessingHeight);
  c.mProperties["PlayTime Resolution"] = resolution;
  c.mProperties["Max Pixels"] = int(mParams.mMaxPixels);

  c.mDebugImage.Reset();
  c.mContinue = true;
  c.mRunStages = true;
  c.mPersonValid = false;
  c.mFadeTable = nullptr;
  c.mGraphDone = false;

  if (Continuing()) {
    if (c.mVideoMode)
      RunStage(kSceneChange);
    else
      c.mSceneChange = 1.0;
  }
  if (Running()) {
    vek::ProfileScope scope("Template");
    RunStage(kTemplate);
    StopAt(StopPoint::kTemplate);
  }
  if (Running()) RunStage(kRefinement);
  if (Running() && mParams.mRemap <= 2) RunStage(kRemap);

  const bool fast = c.mFastFrame;
  if (!fast) {
    if (Running()) {
      vek::ProfileScope scope("Template Enhance");
      RunStage(kEnhance);
      StopAt(StopPoint::kTemplateEnhance);
    }
    if (Running()) {
      vek::ProfileScope scope("Torso Model");
      RunStage(kTorso);
      StopAt(StopPoint::kTorso);
    }
    if (Running()) {
      vek::ProfileScope scope("Fader");
      RunStage(kFader);
      StopAt(StopPoint::kFader);
    }
    if (Running()) {
      vek::ProfileScope scope("Torso Filter");
      RunStage(kTorsoFilter);
      StopAt(StopPoint::kTorsoFilter);
    }
    if (Running()) {
      vek::ProfileScope scope("Motion Detect");
      if (c.mVideoMode || mParams.mMotionDetection == 17 || mParams.mMotionDetection == 18) RunStage(kMotion);
      StopAt(StopPoint::kMotionDetect);
    }
    if (Running()) RunStage(kText);
    if (Running() && mParams.mBlackBar == 1) RunStage(kBlackBar);
  }
  if (Continuing()) {
    RunStage(kGlobalFilter);
    StopAt(StopPoint::kGlobalFilter);
  }
  if (!fast && Continuing()) {
    if (Running() && mParams.mBlackBar != 1) RunStage(kBlackBar);
    if (Running()) RunStage(kDepthFilter);
    if (Running()) RunStage(kNonNatural);
    if (Running()) RunStage(kDeramp);
  }

  const bool islandFilter = GetCustomFlag(mParams, "islandFilter", false);
  const Image& guide = c.mSideImages[PlayTimeContext::kSideIslandGuide];
  if (c.mVideoMode && Continuing()) {
    if (c.mSceneChange >= 0.5 || !c.mPreviousMatteValid) {
      c.StoreResult();
      if (islandFilter && guide.IsValid())
        vek::gfx::RunIslandFilter(vek::gfx::ImageView<vek::gfx::vekA>::Writable(c.mMatte), &guide);
      StopAt(StopPoint::kIslandFilter);
    } else {
      if (GetCustomFlag(mParams, "boostConsistentMatte", false) && !fast && mBooster && c.mPreviousMatte.IsValid() &&
          c.mMatte.IsValid() && c.mMatte.GetBytesPerPixel() == 1 && c.mPreviousMatte.GetBytesPerPixel() == 1) {
        const vek::gfx::ImageView<vek::gfx::vekA> decision(c.mMatte);
        mBooster->Apply(decision, vek::gfx::ImageView<vek::gfx::vekA>::Writable(c.mPreviousMatte));
      }
      if (Running() && !fast && islandFilter && guide.IsValid() && c.mMatte.GetBytesPerPixel() == 1)
        vek::gfx::RunIslandFilter(vek::gfx::ImageView<vek::gfx::vekA>::Writable(c.mMatte), &guide);
      StopAt(StopPoint::kIslandFilter);
      MergeDepthMask();
      if (Continuing()) {
        RunStage(kAccumulation);
        // The accumulation lives in the previous matte; it becomes this frame's matte.
        if (c.mPreviousMatte.GetFormat() != c.mMatte.GetFormat() && c.mPreviousMatte.IsValid()) {
          Image converted;
          if (c.mPreviousMatte.ConvertInto(converted, c.mMatte.GetFormat(), 1)) c.mMatte = converted;
        } else {
          c.mMatte = c.mPreviousMatte;
        }
      }
    }
  }
  StopAt(StopPoint::kAccumulation);
  if (Continuing() && mParams.mRemap > 2) RunStage(kRemap);

  const std::string debug = GetCustomText(mParams, "bgDebug", "None");
  if (debug == "Small Result") DrawSmallResult();

  if (Continuing()) {
    const int scaling = mParams.GetOutputScaling();
    if (c.mMatte.IsValid() && scaling > 0) {
      vek::ProfileScope scope("Alpha scaling");
      // Every pixel of it is written by the up-scaling.
      Image& out = vek::gfx::FirstUnheld(mScaledMattes);
      if (vek::gfx::AllocateOwn(out, uint32_t(std::max(c.mInputWidth, 0)), uint32_t(std::max(c.mInputHeight, 0)),
                                vek::gfx::PixelFormat_UInt8)) {
        vek::gfx::UpscaleAlpha(c.mFullRGB, c.mCurrentImage, c.mMatte, scaling, 115, 141,
                               mParams.GetSmartAlphaSmoothing(), out);
        if (mParams.IsSmoothSmartAlpha()) vek::gfx::FeatherAlpha(out, 9);
        // The processing-size matte, when nothing else holds it, is kept for the next frame.
        if (c.mMatte.HoldsStorageAlone()) c.mSpareMatte = std::move(c.mMatte);
        c.mMatte = out;
      }
    }
    if (Continuing()) {
      const std::string recolouring = GetCustomText(mParams, "recolouring", "None");
      if (recolouring != "None") {
        vek::ProfileScope scope("Recolouring");
        if (c.mFullRGB.IsValid() && SameSize(c.mFullRGB, c.mMatte)) {
          c.mRecolouredImage = c.mFullRGB;
          if (!mRecolouring) mRecolouring = vek::gfx::CreateRecolourFringe();
          if (mRecolouring)
            mRecolouring->Apply(c.mRecolouredImage, c.mMatte,
                                recolouring == "Nearest" ? vek::gfx::RecolourFringe_Nearest
                                                         : vek::gfx::RecolourFringe_Mean);
        } else {
          c.mRecolouredImage.Reset();
        }
      } else {
        c.mRecolouredImage.Reset();
      }
    }
  }

  if (GetCustomFlag(mParams, "hardAlphaCutoff", false) && c.mMatte.IsValid()) {
    if (int(c.mMatte.GetWidth()) != c.mInputWidth || int(c.mMatte.GetHeight()) != c.mInputHeight)
      c.mMatte.Resize(c.mInputWidth, c.mInputHeight, 1);
    uint8_t table[256];
    vek::gfx::MakeThresholdCurve(table);
    vek::gfx::RemapAlpha(c.mMatte, table, c.mMatte);
  }
  if (Continuing() && c.mFadeTable && mStopPoint != StopPoint::kBeforeFade) vek::gfx::RemapAlpha(c.mMatte, c.mFadeTable, c.mMatte);
  if (debug == "Ground Truth Errors") DrawGroundTruthErrors();

  mFrameState.mNonNaturalScore = c.mNonNaturalScore;
  mFrameState.mSceneChange = c.mSceneChange;
  mFrameState.mBlackBars[0] = c.mBlackBars[0];
  mFrameState.mBlackBars[1] = c.mBlackBars[1];
  mFrameState.mProperties = c.mProperties;
  mFrameState.mDebugImage = c.mDebugImage;
  return true;
}

void MyPlayTime::MergeDepthMask() {
  PlayTimeContext& c = mContext;
  const Image& side = c.mSideImages[PlayTimeContext::kSideDepthPersonMask];
  if (GetCustomText(mParams, "useDepth", "Torso, Output, Finish") != "Torso, Output, Finish" || !IsGrey(side) ||
      !SameSize(side, c.mMatte))
    return;
  if (IsGrey(mPreviousSideImage2) && SameSize(mPreviousSideImage2, side) && IsGrey(c.mMatte)) {
    const uint32_t width = side.GetWidth();
    const uint32_t height = side.GetHeight();
    Image mask(width, height, vek::gfx::PixelFormat_UInt8);
    if (mask.IsValid()) {
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* now = side.GetRow(int(y));
        const uint8_t* before = mPreviousSideImage2.GetRow(int(y));
        uint8_t* out = mask.GetWritableRow(int(y));
        for (uint32_t x = 0; x < width; ++x) out[x] = now[x] == 255 && before[x] >= 128 ? 255 : 0;
      }
      vek::gfx::AddEdgeInRect(mask, vek::Rect{0, 0, int32_t(width), int32_t(height)}, 128, 255, 128, 1);
      if (mSmoother) mSmoother->ApplyNearEdges(c.mCurrentImage, mask, false, 32);
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = mask.GetRow(int(y));
        uint8_t* matte = c.mMatte.GetWritableRow(int(y));
        for (uint32_t x = 0; x < width; ++x) matte[x] = std::max(matte[x], in[x]);
      }
    }
  }
  mPreviousSideImage2 = side;
}

void MyPlayTime::DrawSmallResult() {
  PlayTimeContext& c = mContext;
  const Image& current = c.mCurrentImage;
  const Image& matte = c.mMatte;
  if (current.GetFormat() != vek::gfx::PixelFormat_RGB || !IsGrey(matte) || !current.IsValid() ||
      int(current.GetWidth()) != c.mProcessingWidth || int(current.GetHeight()) != c.mProcessingHeight ||
      !SameSize(current, matte))
    return;
  Image out(current.GetWidth(), current.GetHeight(), vek::gfx::PixelFormat_RGB);
  if (!out.IsValid()) return;
  static constexpr int kTint[3] = {192, 0, 160};
  for (uint32_t y = 0; y < current.GetHeight(); ++y) {
    const uint8_t* in = current.GetRow(int(y));
    const uint8_t* m = matte.GetRow(int(y));
    uint8_t* o = out.GetWritableRow(int(y));
    for (uint32_t x = 0; x < current.GetWidth(); ++x) {
      const int a = std::clamp(8 * int(m[x]) - 896, 0, 255);
      for (int k = 0; k < 3; ++k) {
        const int v = in[3 * x + k];
        o[3 * x + k] = uint8_t(((v - kTint[k]) * a + kTint[k] * 255) / 255);
      }
    }
  }
  c.mDebugImage = out;
}

void MyPlayTime::DrawGroundTruthErrors() {
  PlayTimeContext& c = mContext;
  const Image& side = c.mSideImages[PlayTimeContext::kSideGroundTruth];
  if (!side.IsValid() || c.mInputWidth < 1 || c.mInputHeight < 1 || !c.mMatte.IsValid()) return;
  Image truth;
  if (!side.ConvertInto(truth, vek::gfx::PixelFormat_UInt8, 1) || int(truth.GetWidth()) != c.mInputWidth ||
      int(truth.GetHeight()) != c.mInputHeight)
    return;
  Image result = c.mMatte;
  if (!SameSize(result, truth))
    result = vek::gfx::RenderToImage(
        vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(c.mMatte), c.mInputWidth, c.mInputHeight, 1), true);
  if (!IsGrey(result) || !SameSize(result, truth)) return;
  Image out(truth.GetWidth(), truth.GetHeight(), vek::gfx::PixelFormat_RGB);
  if (!out.IsValid()) return;
  for (uint32_t y = 0; y < truth.GetHeight(); ++y) {
    const uint8_t* t = truth.GetRow(int(y));
    const uint8_t* r = result.GetRow(int(y));
    uint8_t* o = out.GetWritableRow(int(y));
    for (uint32_t x = 0; x < truth.GetWidth(); ++x) {
      const bool inTruth = t[x] >= 128;
      const bool inResult = r[x] >= 128;
      o[3 * x + 0] = inTruth != inResult ? 255 : 0;
      o[3 * x + 1] = inResult ? 255 : 0;
      o[3 * x + 2] = inTruth && !inResult ? 255 : 0;
    }
  }
  c.mDebugImage = out;
}

void MyPlayTime::UpdateFastFrames() {
  PlayTimeContext& c = mContext;
  const int n = mFastInterval;
  bool fast = n >= 2 && c.mCurrentFrameId % uint32_t(n) != 0;
  if (!SameSize(c.mCurrentImage, c.mReferenceImage)) {
    fast = false;
    mFaceFrame = -1;
  }
  const int maxFast = GetCustomInt(mParams, "maxFastFrames", 0);
  if (!fast) {
    PlayTimeRect rect{-1, -1, -1, -1};
    if (!GetFaceRect(&rect)) rect = PlayTimeRect{-1, -1, -1, -1};
    float movement = 0.0f;
    if (mFaceFrame == -1) {
      if (rect.IsValid()) {
        mFaceRect = rect;
        mFaceFrame = int32_t(c.mCurrentFrameId);
      }
    } else if (rect.IsValid()) {
      const int width = GetWidth();
      const int height = GetHeight();
      if (width > 0 && height > 0) {
        movement = float(100.0 * (std::abs(rect.mRight - mFaceRect.mRight) + std::abs(rect.mLeft - mFaceRect.mLeft) +
                                  0.00001) / width) +
                   float(100.0 * (std::abs(rect.mBottom - mFaceRect.mBottom) + std::abs(rect.mTop - mFaceRect.mTop) +
                                  0.00001) / height);
      } else {
        movement = 0.00002f;
      }
      int next = int((1.0f - movement / mMovementDivisor) * float(maxFast - 1) + 1.0f);
      next = std::max(std::min(next, maxFast), 1);
      mFastInterval = next;
      mFaceRect = rect;
      mFaceFrame = int32_t(c.mCurrentFrameId);
    }
    mLastMovement = movement;
  }
  if (!HasForeground() && GetCustomText(mParams, "templateOverride", "None") != "Tensor") fast = false;
  c.mFastFrame = fast;
}

}  // namespace lumora
