#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"

namespace lumora {

MotionDetectorBase::MotionDetectorBase(const PlayTimeParams& inParams) : mParams(inParams) {}

PlayTimeProcess* MotionDetectorBase::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inWidth == mWidth && inHeight == mHeight && AcceptsMode(GetMotionMode(inParams))) {
    mParams = inParams;
    mCurrentId = 0;
    mReferenceId = 0;
    return this;
  }
  delete this;
  return CreateMotionDetector(inParams, inWidth, inHeight);
}

void MotionDetectorBase::SetHistory(const vek::gfx::Image&) {}

void MotionDetectorBase::Process(PlayTimeContext& ioContext) {
  if (mWidth < 0) {
    mWidth = int32_t(ioContext.mCurrentImage.GetWidth());
    mHeight = int32_t(ioContext.mCurrentImage.GetHeight());
    Initialise(mWidth, mHeight);
  }
  SetHistory(ioContext.mFullGrey);
  const uint32_t reference = ioContext.mReferenceFrameId;
  const uint32_t current = ioContext.mCurrentFrameId;
  if (mReferenceId != 0 && mReferenceId == reference && mCurrentId != 0 && mCurrentId == current) {
    CalcMotion(ioContext, true);
    return;
  }
  if (reference != mReferenceId && reference != 0) {
    if (reference == mCurrentId) {
      ReuseCurrentAsReference(ioContext);
      mReferenceId = mCurrentId;
    } else {
      SetReference(ioContext);
      mReferenceId = reference;
    }
  }
  if (current != mCurrentId && current != 0) {
    SetCurrent(ioContext);
    mCurrentId = current;
  }
  if (mReferenceId != 0 && mCurrentId != 0) CalcMotion(ioContext, false);
}

}  // namespace lumora
