#include "unit_webcam_service/playtime/motion/stages/BackgroundProcess.h"

#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/ProfileScope.h"

#include <string>

namespace lumora {

namespace {

int32_t BackgroundModeOf(const std::string& inText) {
  if (inText == "just me") return BackgroundProcess::kJustMe;
  if (inText == "bg detect") return BackgroundProcess::kBgDetect;
  return BackgroundProcess::kNoModel;
}

int32_t GainModeOf(const std::string& inText) {
  if (inText == "off" || inText == "rebalance") return BackgroundProcess::kGainOff;
  if (inText == "luma") return BackgroundProcess::kGainLuma;
  if (inText == "raw luma") return BackgroundProcess::kGainRawLuma;
  if (inText == "raw rgb") return BackgroundProcess::kGainRawRGB;
  if (inText == "averaged rgb") return BackgroundProcess::kGainAveragedRGB;
  return BackgroundProcess::kGainRGB;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const PlayTimeParams& inParams, int inWidth, int inHeight, ModelFactory inModels,
                                     TrackerFactory inTrackers)
    : mWidth(inWidth),
      mHeight(inHeight),
      mModels(inModels ? inModels : vek::gfx::CreateBackgroundInfo),
      mTrackers(inTrackers ? inTrackers : vek::gfx::CreateHistoTracker) {
  ReadSettings(inParams);
}

BackgroundProcess::~BackgroundProcess() = default;

PlayTimeProcess* BackgroundProcess::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inWidth == mWidth && inHeight == mHeight && GetMotionMode(inParams) == 20) {
    mFaceSeen = false;
    ReadSettings(inParams);
    return this;
  }
  delete this;
  return CreateMotionDetector(inParams, inWidth, inHeight);
}

void BackgroundProcess::ReadSettings(const PlayTimeParams& inParams) {
  const int32_t backgroundMode = BackgroundModeOf(GetCustomText(inParams, "motionProcess", "off"));
  if (backgroundMode != mBackgroundMode) {
    mBackgroundInfo.reset();
    mBackgroundMode = backgroundMode;
    if (backgroundMode != kNoModel) mBackgroundInfo = mModels(mWidth, mHeight, backgroundMode);
    mFaceSeen = false;
  }
  if (mBackgroundInfo) mBackgroundInfo->Configure(inParams.mCustom);

  const int32_t gainMode = GainModeOf(GetCustomText(inParams, "rgbTrack", "rgb"));
  if (gainMode != mGainMode) mPreviousFrame.Reset();
  mGainMode = gainMode;
  if (gainMode == kGainOff)
    mGainTracker.reset();
  else if (!mGainTracker)
    mGainTracker = mTrackers();

  mSmoothCells = GetCustomFlag(inParams, "smoothCells", true);
}

void BackgroundProcess::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("BG Removal");
  const bool wasSeen = mFaceSeen;
  const PlayTimeRect face = ioContext.mFaceState.GetFace(ioContext, false).mFace;
  mFaceSeen = mFaceSeen || face.IsValid();
  const bool firstFace = mFaceSeen && !wasSeen;
  if (mBackgroundInfo) UpdateModel(ioContext, firstFace, face);
}

void BackgroundProcess::UpdateModel(PlayTimeContext& ioContext, bool inFirstFace, const PlayTimeRect& inFace) {
  const vek::gfx::Image& current = ioContext.mCurrentImage;
  if (inFirstFace) mBackgroundInfo->Reset();
  mBackgroundInfo->SetFocusRect(vek::Rect{inFace.mLeft, inFace.mTop, inFace.mRight, inFace.mBottom});
  const bool learn = ioContext.mPersonValid && ioContext.mOption == 0;
  TrackGain(current);
  if (ioContext.mPersonValid && ioContext.mMatte.IsValid())
    ioContext.mSideImages[PlayTimeContext::kSideIslandGuide] = ioContext.mMatte;
  else
    ioContext.mSideImages[PlayTimeContext::kSideIslandGuide].Reset();
  mBackgroundInfo->Update(current, ioContext.mMatte, learn, mSmoothCells, mGainTracker.get(),
                          ioContext.mDebugViewCode, ioContext.mMatte, ioContext.mDebugImage, 0.0f);
}

void BackgroundProcess::TrackGain(const vek::gfx::Image& inFrame) {
  if (!mGainTracker) {
    mPreviousFrame.Reset();
    return;
  }
  vek::ProfileScope scope("Gain Tracker");
  vek::gfx::Image frame = inFrame;
  if (mGainMode != kGainRawRGB && mGainMode != kGainRawLuma) frame = vek::gfx::BlurImage(inFrame, 1, "Smooth Image");
  if (frame.IsValid() && frame.GetBytesPerPixel() == 3 && mPreviousFrame.IsValid() &&
      mPreviousFrame.GetWidth() == frame.GetWidth() && mPreviousFrame.GetHeight() == frame.GetHeight()) {
    const bool perChannel = mGainMode == kGainRGB || mGainMode == kGainRawRGB || mGainMode == kGainAveragedRGB;
    mGainTracker->Track(vek::gfx::ImageView<vek::gfx::vekBGR>(mPreviousFrame),
                        vek::gfx::ImageView<vek::gfx::vekBGR>(frame), perChannel,
                        mGainMode == kGainAveragedRGB ? 1 : 0);
  }
  mPreviousFrame = frame;
}

}  // namespace lumora
