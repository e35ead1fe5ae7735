// The background detector's frame: gates, loss tracking, the torso pass, the cues that refine the
// matte (colour histogram, motion and skin masks, background statistics, depth) and the debug
// views and lines it leaves for the engine.
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"

#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundModel.h"
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/matte/background/MaskedGlobalHistogram.h"
#include "unit_webcam_service/playtime/engine/detector/WorkingMattes.h"
#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentMotion.h"
#include "unit_webcam_service/playtime/torso/cues/DifferenceMemory.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace lumora {

using vek::gfx::Image;
using vek::gfx::ImageView;
using vek::gfx::vekA;
using vek::gfx::vekBGR;

namespace {

// The motion and skin masks lift uncertain pixels, but never past this level.
constexpr int kMaskCeiling = 160;

void LiftBelowCeiling(Image& ioMatte, const Image& inCue) {
  if (!vek::gfx::IsMatteOf(ioMatte, int(inCue.GetWidth()), int(inCue.GetHeight())) || inCue.GetBytesPerPixel() != 1)
    return;
  const int w = int(ioMatte.GetWidth());
  for (int y = 0; y < int(ioMatte.GetHeight()); ++y) {
    uint8_t* m = ioMatte.GetWritableRow(y);
    const uint8_t* c = inCue.GetRow(y);
    for (int x = 0; x < w; ++x)
      if (m[x] < kMaskCeiling) m[x] = uint8_t(std::min(int(m[x]) + int(c[x]), kMaskCeiling));
  }
}

// The smoothed pictures hold for one call only, whichever step ends it.
struct SmoothedForOneCall {
  bool& smooth;
  bool& verySmooth;
  ~SmoothedForOneCall() {
    smooth = false;
    verySmooth = false;
  }
};

}  // namespace

void BackgroundDetector::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("BG Removal");
  // A frame the stage cannot read leaves the context as it is, the face state included.
  const Image& current = ioContext.mCurrentImage;
  if (!current.IsValid() || int(current.GetWidth()) != mWidth || int(current.GetHeight()) != mHeight ||
      (current.GetFormat() != vek::gfx::PixelFormat_RGB && current.GetFormat() != vek::gfx::PixelFormat_YUV))
    return;
  SmoothedForOneCall smoothed{mSmoothReady, mVerySmoothReady};

  Image& trimap = ioContext.mSideImages[PlayTimeContext::kSideDepthPersonMask];
  Image& matte = ioContext.mMatte;
  Image& debug = ioContext.mDebugImage;
  trimap.Reset();
  const FaceState& faceState = ioContext.mFaceState.GetFace(ioContext, false);
  const vek::Rect face{faceState.mFace.mLeft, faceState.mFace.mTop, faceState.mFace.mRight, faceState.mFace.mBottom};
  const bool faceValid = faceState.mFace.IsValid();

  if (mSegmentGraph) mSegmentGraph->Segment(ImageView<vekBGR>(current), mSegmentTarget, ioContext.mVideoMode);
  if (mDepthLevel != kDepthOff && ioContext.mSideImages[PlayTimeContext::kSideDepthView].IsValid())
    RunDepthPass(ioContext, face, ioContext.mSideImages[PlayTimeContext::kSideDepthView], trimap, debug);

  const bool wasLatched = mLatched;
  mTorsoFound = false;
  TrackLoss(ioContext, faceValid);
  const Image torso = RunTorsoPass(ioContext, face, faceState.mAngle, trimap, debug, ioContext.mSideImages[PlayTimeContext::kSideGroundTruth]);
  mTorsoFound = mTorsoFound || mModelFound;
  if (mTorsoFound) mLatched = true;

  float agreement = 0.0f;
  if (mDepthLevel == kDepthFinish && trimap.IsValid() && torso.IsValid())
    agreement = MeasureDepthAgreement(trimap, torso);

  if (mStartupMode != 0 && !mLatched) {
    FillMatte(ioContext, mStartupMode == 1 ? 0 : 255, false);
    return;
  }
  if (!faceValid && mLossDetection) {
    FillMatte(ioContext, 0, true);
    return;
  }

  Image backgroundPixels;
  if (mOcclusion && RunOcclusion(ioContext, backgroundPixels)) return;
  if (mGainTracker) TrackGain(ioContext);
  if (mBackgroundMotion) {
    vek::ProfileScope motionScope("Background motion");
    mBackgroundMotion->Process(current, matte);
    if (mMotionMemory) mMotionMemory->Process(current, matte);
    return;
  }

  if (mModelFound) DrawTorsoRect(ioContext);
  DrawTorsoLines(ioContext);
  if (torso.IsValid() && (mDebugView == vek::gfx::BgDebug_TorsoIndex || mDebugView == vek::gfx::BgDebug_TorsoIndexRand))
    mTorso->GetCellImage(ImageView<vekBGR>(current), debug, mDebugView == vek::gfx::BgDebug_TorsoIndexRand);
  if (mSegmentMotion) mSegmentMotion->Update(current, *mSegmentGraph, torso, mGainTracker.get());

  if (mTorsoFound && torso.IsValid()) {
    vek::ProfileScope findScope("Find Torso");
    ioContext.mSideImages[PlayTimeContext::kSideIslandGuide] = torso;
    FindTorso(ioContext, torso, trimap, face, matte, debug);
    mLastTorso = torso;
    mBlurFrames = 0;
    mBlurRadius = 0;
    mBlurredTorso.Reset();
  } else {
    UpdateBlurTorso(ioContext, matte);
  }

  if (mUseHistogram) FilterHisto(ioContext, mTorsoFound);
  if (mSegmentMotion) mSegmentMotion->GetForegroundProbability(matte, mModelFound && torso.IsValid());
  bool masked = false;
  ApplyMasks(ioContext, masked);
  if (mDebugView == vek::gfx::BgDebug_Torso) debug = vek::gfx::DetachedCopy(matte);

  if (mBackgroundMode == 4) {
    RunPalettizedModel(ioContext);
  } else if (mBackgroundInfo) {
    vek::ProfileScope pixelsScope("BG Pixels");
    if (mBackgroundMode == 3)
      UpdateBackgroundPixels(ioContext, wasLatched, face, backgroundPixels);
    else if (mTorsoFound)
      UpdateBackgroundPixels(ioContext, wasLatched, face, torso);
    else if (mBlurredTorso.IsValid())
      UpdateBackgroundPixels(ioContext, wasLatched, face, mBlurredTorso);
    else
      UpdateBackgroundPixels(ioContext, wasLatched, face, matte);  // the guide is the mask itself
  }

  if (mSuperSmoothMode != 0) SuperSmooth(ioContext);
  if ((mDepthLevel == kDepthTorsoOutput || mDepthLevel == kDepthFinish) && trimap.IsValid())
    FinishWithDepth(trimap, agreement, face, matte);

  if (masked)
    mPreviousVerySmooth = GetVerySmoothImage(ioContext);
  else
    mPreviousVerySmooth.Reset();

  if (mSegmentGraph) {
    if (mSegmentMotion && (ioContext.mMode & 4) != 0) DrawSegmentMotionLines(ioContext);
    if (mDebugView == vek::gfx::BgDebug_SegMotion) {
      if (mSegmentMotion) mSegmentMotion->DrawDebug(debug);
    } else if (mDebugView == vek::gfx::BgDebug_TorsoLogic) {
      mSegmentGraph->GetSegmentation()->DrawDebug(debug);
      if (debug.IsValid() && debug.GetBytesPerPixel() == 3) mTorso->DrawOverlay(ImageView<vekBGR>::Writable(debug));
      mSegmentGraph->DrawDebug(debug);
    } else if (mDebugView >= vek::gfx::BgDebug_SegIndex && mDebugView <= vek::gfx::BgDebug_SegRecon) {
      mSegmentGraph->DrawDebug(debug);
    }
  }
  if (mDebugView == vek::gfx::BgDebug_GroundTruth) debug = ioContext.mSideImages[PlayTimeContext::kSideGroundTruth];
  if (mDebugView == vek::gfx::BgDebug_InputRes) debug = current;
}

void BackgroundDetector::TrackLoss(PlayTimeContext& ioContext, bool inFacePresent) {
  if (!mLatched) {
    ioContext.mSceneChange = 1.0;
    if (mDetectSceneMotion) mSceneMotionLevel = 1.0f;
  }
  if (!mDetectSceneMotion) mSceneMotionLevel = 0.0f;
  if (inFacePresent) {
    // A face back after a long absence: the scene behind it may have changed.
    if (mLostFrames > 60) mSceneMotionLevel = 1.0f;
    mLostFrames = 0;
    ioContext.mPersonValid = true;
    return;
  }
  ++mLostFrames;
  if (!mLossDetection && mLostFrames > 30) {
    // Over the next 90 frames the engine moves towards fast frames.
    const double m = ioContext.mSceneChange;
    ioContext.mSceneChange = m + (1.0 - m) * std::min(double(mLostFrames - 30) / 90.0, 1.0);
  }
  vek::Rect torsoRect;
  mTorso->GetTorsoRect(torsoRect);
  const bool keep = !torsoRect.IsEmpty() && (mLostFrames <= 60 || (torsoRect.x0 >= 0 && torsoRect.x1 <= mWidth));
  if (!keep) ioContext.mPersonValid = false;
}

void BackgroundDetector::FillResult(PlayTimeContext& ioContext, Image& ioResult, uint8_t inValue) {
  // A matte held elsewhere (the template's own) is never written: the engine's spare one stands in.
  Image& spare = ioContext.mSpareMatte;
  if (!ioResult.HoldsStorageAlone() && spare.HoldsStorageAlone() && vek::gfx::IsMatteOf(spare, mWidth, mHeight))
    ioResult = std::move(spare);
  vek::gfx::FillKeptMatte(ioResult, mWidth, mHeight, inValue);
}

void BackgroundDetector::FillMatte(PlayTimeContext& ioContext, uint8_t inValue, bool inLoss) {
  FillResult(ioContext, ioContext.mMatte, inValue);
  if (inLoss)
    ioContext.mRunStages = false;
  else
    ioContext.mContinue = false;
  ioContext.mSideImages[PlayTimeContext::kSideIslandGuide].Reset();
}

const Image& BackgroundDetector::GetSmoothImage(PlayTimeContext& ioContext) {
  if (!mSmoothReady) {
    if (mSmoothImage.IsValid() && !mSmoothImage.HoldsStorageAlone()) std::swap(mSmoothImage, mSpareSmoothImage);
    mSmoothReady = vek::gfx::BlurImageInto(ioContext.mCurrentImage, 1, "Smooth Image", mSmoothImage);
  }
  return mSmoothImage;
}

const Image& BackgroundDetector::GetVerySmoothImage(PlayTimeContext& ioContext) {
  if (!mVerySmoothReady)
    mVerySmoothReady = vek::gfx::BlurImageInto(GetSmoothImage(ioContext), 3, "Very Smooth Image", mVerySmoothImage);
  return mVerySmoothImage;
}

bool BackgroundDetector::RunOcclusion(PlayTimeContext& ioContext, Image& outBackgroundPixels) {
  vek::ProfileScope scope("Occlusion");
  mOcclusion->SetBaseLevel(128);
  mOcclusion->Detect(ioContext.mCurrentImage, outBackgroundPixels);
  if (mDebugView != vek::gfx::BgDebug_Occlusion) return false;
  ioContext.mMatte = vek::gfx::DetachedCopy(outBackgroundPixels);
  return true;
}

void BackgroundDetector::TrackGain(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Gain Tracker");
  const Image& picture = (mGainMode == 3 || mGainMode == 4) ? ioContext.mCurrentImage : GetSmoothImage(ioContext);
  if (mGainPrevious.IsValid() && mGainPrevious.GetWidth() == picture.GetWidth() &&
      mGainPrevious.GetHeight() == picture.GetHeight()) {
    const bool perChannel = mGainMode == 1 || mGainMode == 3 || mGainMode == 5;
    mGainTracker->Track(ImageView<vekBGR>(mGainPrevious), ImageView<vekBGR>(picture), perChannel,
                        mGainMode == 5 ? 1 : 0);
    if (mDebugView == vek::gfx::BgDebug_GainTracker) {
      // Each table as the area under its curve: column i is lit up to the value it maps i to.
      Image view(256, 256, vek::gfx::PixelFormat_RGB);
      const uint8_t* tables[3] = {mGainTracker->GetTable0(), mGainTracker->GetTable1(), mGainTracker->GetTable2()};
      for (int j = 0; j < 256 && view.IsValid(); ++j) {
        uint8_t* row = view.GetWritableRow(j);
        for (int i = 0; i < 256; ++i)
          for (int c = 0; c < 3; ++c) row[3 * i + c] = tables[c][i] >= j ? 255 : 0;
      }
      ioContext.mDebugImage = view;
    }
  }
  mGainPrevious = picture;
}

void BackgroundDetector::UpdateBlurTorso(PlayTimeContext& ioContext, Image& ioResult) {
  vek::ProfileScope scope("Update blur torso");
  if (mLastTorso.IsValid()) {
    ++mBlurFrames;
    if (mBlurFrames < 100) {
      // The lost torso fades: a wider blur every frame, up to a fifth of the width.
      const int radius = std::min(mWidth / 5, mBlurFrames + 1);
      if (radius != mBlurRadius) mBlurredTorso = vek::gfx::BlurImage(mLastTorso, radius, "Torso Blur");
      mBlurRadius = radius;
      if (mBlurredTorso.IsValid()) ioResult = vek::gfx::DetachedCopy(mBlurredTorso);
      if ((mFilterMode == 5 || mFilterMode == 6) && mSegmentGraph) {
        vek::ProfileScope filterScope("SuperFilter");
        mSegmentGraph->FilterBySegments(ioResult, "filter", mFilterMode == 5 ? 1 : 2, mSuperPasses);
      }
      return;
    }
  }
  mLastTorso.Reset();
  FillResult(ioContext, ioResult, 0);
}

void BackgroundDetector::FilterHisto(PlayTimeContext& ioContext, bool inLearn) {
  vek::ProfileScope scope("Filter Histo");
  if (!vek::gfx::IsMatteOf(ioContext.mMatte, mWidth, mHeight)) return;
  const Image& picture = mMaximiserSource == 0   ? ioContext.mCurrentImage
                         : mMaximiserSource == 1 ? GetSmoothImage(ioContext)
                                                 : GetVerySmoothImage(ioContext);
  mColourHistogram->ProcessLearn(ImageView<vekBGR>(picture), ImageView<vekA>::Writable(ioContext.mMatte), inLearn);
}

void BackgroundDetector::ApplyMasks(PlayTimeContext& ioContext, bool& outMasked) {
  if (mMaskMotion) {
    MaskMotion(ioContext);
    outMasked = true;
  }
  if (mMaskSkin) MaskSkin(ioContext);
}

void BackgroundDetector::MaskMotion(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("MaskMotion");
  const Image& verySmooth = GetVerySmoothImage(ioContext);
  if (!vek::gfx::IsMatteOf(mMotionMemoryImage, mWidth, mHeight))
    mMotionMemoryImage = vek::gfx::MakeFilledMatte(mWidth, mHeight, 0);
  // The previous picture is of the frames' own type (RGB, or packed YUV for a YUV stream).
  if (mPreviousVerySmooth.IsValid() && int(mPreviousVerySmooth.GetWidth()) == mWidth &&
      int(mPreviousVerySmooth.GetHeight()) == mHeight && mPreviousVerySmooth.GetFormat() == verySmooth.GetFormat())
    vek::gfx::UpdateDifferenceMemory(mPreviousVerySmooth, verySmooth, mMotionMemoryImage, 8);
  LiftBelowCeiling(ioContext.mMatte, mMotionMemoryImage);
}

void BackgroundDetector::MaskSkin(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("MaskSkin");
  // Skin is looked for in the middle of the torso's box.
  vek::Rect inner;
  if (mModelFound) {
    vek::Rect r;
    mTorso->GetTorsoRect(r);
    if (!r.IsEmpty())
      inner = {int32_t(0.8 * r.x0 + 0.2 * r.x1), int32_t(0.8 * r.y0 + 0.2 * r.y1), int32_t(0.2 * r.x0 + 0.8 * r.x1),
               int32_t(0.2 * r.y0 + 0.8 * r.y1)};
  }
  Image skin = vek::gfx::MakeFilledMatte(mWidth, mHeight, 0);
  mSkinDetector->GetChromaMap(GetSmoothImage(ioContext), inner, skin);
  LiftBelowCeiling(ioContext.mMatte, skin);
}

void BackgroundDetector::RunPalettizedModel(PlayTimeContext& ioContext) {
  if (!mBackgroundModel) mBackgroundModel = vek::gfx::CreatePalettizedBackgroundModel();
  if (!mBackgroundModel || !vek::gfx::IsMatteOf(ioContext.mMatte, mWidth, mHeight)) return;
  const Image frame = vek::gfx::DetachedCopy(ioContext.mCurrentImage);
  // The matte is read and rewritten in place, each value before its output.
  const ImageView<vekA> matte = ImageView<vekA>::Writable(ioContext.mMatte);
  mBackgroundModel->Update(ImageView<vekBGR>(frame), matte, matte);
  if (mDebugView == vek::gfx::BgDebug_Background) mBackgroundModel->RenderBackground(ioContext.mDebugImage);
}

void BackgroundDetector::UpdateBackgroundPixels(PlayTimeContext& ioContext, bool inWasLatched, const vek::Rect& inFace,
                                                const Image& inGuide) {
  if (mLatched && !inWasLatched) mBackgroundInfo->Reset();
  mBackgroundInfo->SetFocusRect(inFace);
  bool learn = mRefinementMode == 2 ? !inFace.IsEmpty() : mTorsoFound;
  if (ioContext.mOption != 0) learn = false;
  mBackgroundInfo->Update(ioContext.mCurrentImage, inGuide, learn, mSmoothCells, mGainTracker.get(), mDebugView,
                          ioContext.mMatte, ioContext.mDebugImage, mSceneMotionLevel);
}

void BackgroundDetector::SuperSmooth(PlayTimeContext& ioContext) {
  // The graph cut variant has no smoothing of its own.
  if (mSuperSmoothMode == 4 || !mSegmentGraph) return;
  vek::ProfileScope scope("SuperSmooth - weighted");
  if (mSuperSmoothMode == 3)
    mSegmentGraph->FilterBySegments(ioContext.mMatte, "segmentCut", 3, 1);
  else
    mSegmentGraph->FilterBySegments(ioContext.mMatte, "filter", mSuperSmoothMode == 1 ? 1 : 2, mSuperPasses);
}

void BackgroundDetector::DrawTorsoRect(PlayTimeContext& ioContext) {
  if ((ioContext.mMode & 2) == 0 || !ioContext.mDebugView) return;
  vek::Rect r;
  mTorso->GetTorsoRect(r);
  if (r.IsEmpty()) return;
  const float sx = float(ioContext.mInputWidth) / float(mWidth);
  const float sy = float(ioContext.mInputHeight) / float(mHeight);
  ioContext.mDebugView->DrawRect(PlayTimeRect{int32_t(float(r.x0) * sx), int32_t(float(r.y0) * sy),
                                              int32_t(float(r.x1) * sx), int32_t(float(r.y1) * sy)},
                                 0xFF00FF00u);
}

void BackgroundDetector::DrawTorsoLines(PlayTimeContext& ioContext) {
  if ((ioContext.mMode & 2) == 0 || !ioContext.mDebugView) return;
  std::vector<vek::gfx::TorsoLine> lines;
  mTorso->GetLines(lines);
  const float w = float(mWidth), h = float(mHeight);
  for (const vek::gfx::TorsoLine& line : lines) {
    const float from[3] = {line.mX0 / w, line.mY0 / h, line.mZ0};
    const float to[3] = {line.mX1 / w, line.mY1 / h, line.mZ1};
    ioContext.mDebugView->DrawLine(from, to, line.mR, line.mG, line.mB);
  }
}

void BackgroundDetector::DrawSegmentMotionLines(PlayTimeContext& ioContext) {
  if ((ioContext.mMode & 4) == 0 || !ioContext.mDebugView || !mSegmentMotion) return;
  std::vector<vek::gfx::MotionLine> lines;
  mSegmentMotion->GetMotionLines(lines);
  const float w = float(mWidth), h = float(mHeight);
  for (const vek::gfx::MotionLine& line : lines) {
    const float from[3] = {line[0] / w, line[1] / h, line[2]};
    const float to[3] = {line[3] / w, line[4] / h, line[5]};
    ioContext.mDebugView->DrawLine(from, to, line[6], line[7], line[8]);
  }
}

}  // namespace lumora
