// One frame of the background detector. The torso, colour and background steps are not part of
// the stage yet: a frame runs the depth pass and leaves the matte to the earlier stages otherwise.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/BackgroundDetector.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

void BackgroundDetector::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("BG Removal");
  vek::gfx::Image& trimap = ioContext.mSideImages[2];
  trimap.Reset();
  const PlayTimeRect& face = ioContext.mFaceState.GetFace(ioContext, false).mFace;
  const vek::Rect faceRect{face.mLeft, face.mTop, face.mRight, face.mBottom};

  const vek::gfx::Image& current = ioContext.mCurrentImage;
  const int32_t format = current.GetFormat();
  if (!current.IsValid() || int64_t(current.GetWidth()) != mWidth || int64_t(current.GetHeight()) != mHeight ||
      (format != vek::gfx::PixelFormat_RGB && format != vek::gfx::PixelFormat_YUV))
    return;

  const vek::gfx::Image& depth = ioContext.mSideImages[0];
  if (mDepthLevel != kDepthOff && depth.IsValid())
    RunDepthPass(ioContext, faceRect, depth, trimap, ioContext.mDebugImage);
  // No torso is measured against depth yet: the frame counts as not measured.
  if ((mDepthLevel == kDepthTorsoOutput || mDepthLevel == kDepthFinish) && trimap.IsValid())
    FinishWithDepth(trimap, 0.0f, faceRect, ioContext.mMatte);
}

}  // namespace lumora
