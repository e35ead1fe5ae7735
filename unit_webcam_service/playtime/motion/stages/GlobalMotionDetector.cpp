#include "unit_webcam_service/playtime/motion/stages/GlobalMotionDetector.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <new>

namespace lumora {

using vek::gfx::Image;

GlobalMotionDetector::GlobalMotionDetector(const PlayTimeParams& inParams)
    : mParams(inParams), mCubeMemory(10000.0), mInputType(vek::gfx::PixelFormat_UInt8) {}

GlobalMotionDetector::~GlobalMotionDetector() = default;

PlayTimeProcess* GlobalMotionDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mMotionDetection == 12 || inParams.mMotionDetection == 13) {
    mParams = inParams;
    mCubeMemory.SetMemoryWeight(1275.0);
    return this;
  }
  delete this;
  return CreateMotionDetector(inParams, inWidth, inHeight);
}

bool GlobalMotionDetector::NeedsHistory(int inIndex) { return inIndex == kHistoryFullGrey; }

void GlobalMotionDetector::EnsureMatcher() {
  if (mMatcher) return;
  mMatcher.reset(new (std::nothrow) vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch({4, 4}, {4, 4}));
  if (!mMatcher) return;
  mMatcher->SetBlockSize(128, 128);
  mMatcher->Initialise(kInputWidth, kInputHeight);
  mInput = Image(kInputWidth, kInputHeight, mInputType);
  mMotion = Image(kInputWidth, kInputHeight, vek::gfx::PixelFormat_UInt8);
}

void GlobalMotionDetector::SetInput(const Image& inHistory) {
  if (!inHistory.IsValid()) return;
  if (!mInput.IsValid()) EnsureMatcher();
  if (!mInput.IsValid()) return;
  FillInput(inHistory, mInput);
}

void GlobalMotionDetector::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("CalcMotion");
  EnsureMatcher();
  if (!mMatcher) return;
  if (ioContext.mCurrentFrameId == 0 || ioContext.mReferenceFrameId == 0) {
    mMatcher->Reset();
    return;
  }
  SetInput(ioContext.mFullGrey);
  if (!mInput.IsValid()) return;

  const Image& current = ioContext.mCurrentImage;
  const uint32_t width = current.GetWidth(), height = current.GetHeight();
  const bool colour = mParams.mMotionDetection == 13;
  const bool ok = mMatcher->CalcForeground(mInput, mMotion);
  Image motion;
  if (ok) {
    if (mMotion.GetWidth() == width && mMotion.GetHeight() == height) {
      motion = mMotion;
    } else {
      motion = Image(width, height, vek::gfx::PixelFormat_UInt8);
      if (motion.IsValid()) vek::gfx::BlitImage(mMotion, motion, 1);
    }
    if (colour) mCubeMemory.Update(current, motion);
    if (!motion.IsValid()) return;
  } else {
    if (!colour) return;
    motion = Image(width, height, vek::gfx::PixelFormat_UInt8);
  }
  if (colour && !mCubeMemory.Apply(current, motion)) return;
  BlendMotion(ioContext.mMatte, motion, 2);
}

}  // namespace lumora
