#include "unit_webcam_service/playtime/engine/MyPlayTime.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"

#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBooster.h"
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"
#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

// What SetParams and SetInputFormat count as a usable input format.
bool IsUsableFormat(const vek::gfx::ImageDescriptor& inFormat) {
  return inFormat.mWidth != 0 && inFormat.mHeight != 0 && inFormat.mFormat != 0 && inFormat.mStride != 0 &&
         !(inFormat.mPixelAspect < 0.0);
}

// "Custom" maps are compared by identity: the same shared map.
bool SameCustom(const vek::Variant& inA, const vek::Variant& inB) {
  if (inA.GetType() != inB.GetType()) return false;
  switch (inA.GetType()) {
    case vek::Variant::kStringMap: return &inA.GetStringMap() == &inB.GetStringMap();
    case vek::Variant::kIntMap: return &inA.GetIntMap() == &inB.GetIntMap();
    case vek::Variant::kArray: return &inA.GetArray() == &inB.GetArray();
    default: return inA == inB;
  }
}

bool SameExceptMaxPixels(const PlayTimeParams& inA, const PlayTimeParams& inB) {
  return inA.mRampKind == inB.mRampKind && inA.mAlgorithm == inB.mAlgorithm &&
         std::memcmp(inA.mAlgorithmFlag, inB.mAlgorithmFlag, sizeof(inA.mAlgorithmFlag)) == 0 &&
         inA.mDepthFilter == inB.mDepthFilter && inA.mMotionDetection == inB.mMotionDetection &&
         inA.mDepthMode == inB.mDepthMode && inA.mEnhanceMode == inB.mEnhanceMode &&
         inA.mAccumulateMode == inB.mAccumulateMode && inA.mTextDetection == inB.mTextDetection &&
         inA.mBlackBar == inB.mBlackBar && inA.mNonNaturalDetection == inB.mNonNaturalDetection &&
         inA.mRemap == inB.mRemap && inA.mTemplatePixelType == inB.mTemplatePixelType &&
         inA.mTemporalFaceDetection == inB.mTemporalFaceDetection && inA.mSpare == inB.mSpare &&
         inA.mFPS == inB.mFPS && SameCustom(inA.mCustom, inB.mCustom) &&
         std::memcmp(inA.mAlgorithmParam, inB.mAlgorithmParam, sizeof(inA.mAlgorithmParam)) == 0;
}

}  // namespace

MyPlayTime::MyPlayTime(PlayTimeStageTable inStages) : mFactories(std::move(inStages)) {
  InstallPlayTimeFamilies();
  mBooster = vek::gfx::CreateConsistentMatteBooster();
  mSmoother = vek::gfx::CreateEdgePreservingSmooth();
  mContext.mVideoMode = true;
}

MyPlayTime::~MyPlayTime() {
  DestroyStages();
  mRecolouring.reset();
  mBooster.reset();
  mSmoother.reset();
}

bool MyPlayTime::SetParams(const PlayTimeParams& inParams, bool inRunNow) {
  mContext.SetParams(inParams);
  const bool usable = IsUsableFormat(mInputFormat);
  bool sizeOnly = false;
  bool equal = false;
  if (inParams.mMaxPixels != mParams.mMaxPixels && usable) {
    sizeOnly = true;
    equal = SameExceptMaxPixels(inParams, mParams);
    // A stage governs the size: the budget does not matter, and nothing else changed.
    if (equal && mContext.mPreferredSizeActive) return true;
  }
  mParams = inParams;
  mStopPoint = StopPointFromText(GetCustomText(mParams, "stopAt", "End"));

  const bool weightedByDefault = mParams.mAlgorithm == 4 || mParams.mEnhanceMode == 9 ||
                                 mParams.mEnhanceMode == 12 || mParams.mMotionDetection == 17 ||
                                 mParams.mMotionDetection == 18;
  const std::string downsize = GetCustomText(mParams, "playtimeDownsize", weightedByDefault ? "Weighted" : "Nearest");
  mWeighted = true;
  if (downsize == "Median RGB")
    mDownsizeMethod = 1;
  else if (downsize == "Median Luma")
    mDownsizeMethod = 2;
  else if (downsize == "Weighted")
    mDownsizeMethod = 0;
  else
    mWeighted = false;

  if (!equal) mContext.mPreviousMatteValid = false;
  if (!usable) return false;
  if (sizeOnly) return ChooseProcessingSize(int(mInputFormat.mWidth), int(mInputFormat.mHeight), equal);
  CreateStages();
  if (inRunNow) Run();
  return true;
}

bool MyPlayTime::SetInputFormat(const vek::gfx::ImageDescriptor& inFormat, bool inVideo) {
  mContext.mVideoMode = inVideo;
  if (inFormat == mInputFormat) return mReady;
  mInputFormat = inFormat;
  return ChooseProcessingSize(int(inFormat.mWidth), int(inFormat.mHeight), false);
}

bool MyPlayTime::ChooseProcessingSize(int inWidth, int inHeight, bool inKeep) {
  if (inWidth <= 0 || inHeight <= 0) {
    DestroyStages();
    return true;
  }
  int64_t limit = mContext.mPreferredSizeActive ? mContext.mPreferredPixelCount : mParams.mMaxPixels;
  // A budget below one pixel would give a side of 0: one pixel is the least, and no side shrinks
  // below 1.
  limit = std::max<int64_t>(limit, 1);
  const int smaller = std::min(inWidth, inHeight);
  int i = 1;
  int w = inWidth;
  int h = inHeight;
  while (true) {
    if (int64_t(w) * h > limit && i < smaller) {
      ++i;
      w = inWidth / i;
      h = inHeight / i;
      continue;
    }
    if ((inWidth % i == 0 && inHeight % i == 0) || i == 2) break;
    const int next = i + 1;
    if (inWidth % next == 0 && inHeight % next == 0 && inWidth / next >= 60 && inHeight / next >= 60) {
      i = next;
      w = inWidth / i;
      h = inHeight / i;
    }
    break;
  }
  mSubsample = i;
  mContext.SetProcessingSize(w, h, inKeep);
  CreateStages();
  return true;
}

PlayTimeProcess* MyPlayTime::MakeStage(Stage inStage) {
  const int w = mContext.mProcessingWidth;
  const int h = mContext.mProcessingHeight;
  auto make = [&](const PlayTimeStageTable::Factory& inFactory) -> PlayTimeProcess* {
    return inFactory ? inFactory(mParams, w, h) : nullptr;
  };
  switch (inStage) {
    case kTemplate: return make(mFactories.mTemplate);
    case kEnhance: return make(mFactories.mEnhance);
    case kFader: return make(mFactories.mFader);
    case kTorso: return make(mFactories.mTorso);
    case kTorsoFilter: return make(mFactories.mTorsoFilter);
    case kMotion: return make(mFactories.mMotion);
    case kText: return make(mFactories.mText);
    case kBlackBar: return make(mFactories.mBlackBar);
    case kNonNatural: return make(mFactories.mNonNatural);
    case kSceneChange: return make(mFactories.mSceneChange);
    case kRefinement:
    case kGlobalFilter:
      return mFactories.mRefinement ? mFactories.mRefinement(mParams, w, h, mInputFormat, inStage == kRefinement)
                                    : nullptr;
    case kDepthFilter: return make(mFactories.mDepthFilter);
    case kAccumulation: return make(mFactories.mAccumulation);
    case kDeramp: return make(mFactories.mDeramp);
    case kRemap: return make(mFactories.mRemap);
    case kForegroundMotion: return mFactories.mForegroundMotion ? mFactories.mForegroundMotion(mParams) : nullptr;
    case kStageCount: break;
  }
  return nullptr;
}

void MyPlayTime::CreateStages() {
  if (!mStages[kTemplate]) {
    for (Stage stage : kCreationOrder) mStages[stage].reset(MakeStage(stage));
  } else {
    for (auto& stage : mStages) {
      if (!stage) continue;
      // The stage returns itself or deletes itself and returns its replacement.
      PlayTimeProcess* current = stage.release();
      stage.reset(current->Reconfigure(mParams, mContext.mProcessingWidth, mContext.mProcessingHeight));
    }
  }
  mContext.mScratchImage.Reset();
}

void MyPlayTime::DestroyStages() {
  for (auto& stage : mStages) stage.reset();
}

int MyPlayTime::GetChainType(int inPixelType) {
  int type = inPixelType;
  for (auto& stage : mStages)
    if (stage) type = stage->GetInputType(type);
  return type;
}

PlayTimeDebugView* MyPlayTime::GetProgress() { return mContext.mDebugView.get(); }

bool MyPlayTime::SetMode(int inMode) {
  if (inMode == mContext.mMode) return false;
  mContext.mMode = inMode;
  return true;
}

const vek::gfx::Image* MyPlayTime::GetRecolouredImage() { return &mContext.mRecolouredImage; }

PlayTimeContext* MyPlayTime::GetContext() { return &mContext; }

const vek::gfx::Image* MyPlayTime::GetResultGrey() {
  if (mContext.mMatte.GetFormat() == vek::gfx::PixelFormat_UInt8) return &mContext.mMatte;
  if (!mContext.mMatte.IsValid() || !mContext.mMatte.ConvertInto(mSpareGrey, vek::gfx::PixelFormat_UInt8, 1))
    return nullptr;
  return &mSpareGrey;
}

int MyPlayTime::GetWidth() { return mContext.mProcessingWidth; }

int MyPlayTime::GetHeight() { return mContext.mProcessingHeight; }

void MyPlayTime::Reset() {
  mContext.SetProcessingSize(0, 0, false);
  mInputFormat = vek::gfx::ImageDescriptor();
  mContext.mFastFrame = false;
}

bool MyPlayTime::AnyStageWants(int inFeature) {
  for (auto& stage : mStages)
    if (stage && stage->Wants(inFeature)) return true;
  return false;
}

void MyPlayTime::SetSlotImage(const vek::gfx::Image& inImage, int inIndex) {
  // Indexes outside the slots are ignored.
  if (inIndex < 0 || inIndex >= PlayTimeContext::kSideImageCount) return;
  mContext.mSideImages[inIndex] = inImage;
}

vek::gfx::Image* MyPlayTime::GetSlotImage(int inIndex) {
  if (inIndex < 0 || inIndex >= PlayTimeContext::kSideImageCount) return nullptr;
  return &mContext.mSideImages[inIndex];
}

bool MyPlayTime::GetFaceRect(PlayTimeRect* outRect) {
  const PlayTimeRect face = mContext.mFaceState.GetFace(mContext, false).mFace;
  if (!face.IsValid()) return false;
  if (outRect) *outRect = face;
  return true;
}

void MyPlayTime::SetOption(int inValue) { mContext.mOption = uint8_t(inValue); }

bool MyPlayTime::IsFaceValid() { return mContext.mFaceState.mDone && mContext.mFaceState.mFace.IsValid(); }

bool MyPlayTime::HasForeground() {
  if (IsFaceValid()) return true;
  const vek::gfx::Image& matte = mContext.mMatte;
  if ((mParams.mDepthMode != 13 && mParams.mDepthMode != 14) || !matte.IsValid() || matte.GetBytesPerPixel() != 1)
    return false;
  for (uint32_t y = 0; y < matte.GetHeight(); ++y) {
    const uint8_t* row = matte.GetRow(int(y));
    for (uint32_t x = 0; x < matte.GetWidth(); ++x)
      if (row[x] != 0) return true;
  }
  return false;
}

bool MyPlayTime::GetFlag() { return mContext.mPersonValid; }

}  // namespace lumora
