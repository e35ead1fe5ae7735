#include "unit_webcam_service/playtime/engine/post/ForegroundMotion.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"
#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"

#include "vek/PixelFormat.h"

#include <new>

namespace lumora {

ForegroundMotion::ForegroundMotion() = default;

ForegroundMotion::~ForegroundMotion() = default;

PlayTimeProcess* ForegroundMotion::Reconfigure(const PlayTimeParams&, int, int) { return this; }

void ForegroundMotion::Process(PlayTimeContext& ioContext) {
  using vek::gfx::Image;
  const uint32_t grey = vek::gfx::PixelFormat_UInt8;
  ioContext.mMatte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight), grey);

  const Image& current = ioContext.mCurrentImage;
  if (!current.IsValid()) return;
  mWidth = int(current.GetWidth());
  mHeight = int(current.GetHeight());
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  mCurrentGrey.Allocate(w, h, grey);
  mPreviousGrey.Allocate(w, h, grey);
  mSpareOutput.Allocate(w, h, grey);

  mPreviousGrey = mCurrentGrey;
  mCurrentGrey = current;
  if (mCurrentGrey.GetFormat() != int32_t(grey)) {
    Image converted;
    if (!mCurrentGrey.ConvertInto(converted, int32_t(grey), 1)) return;
    mCurrentGrey = converted;
  }
  if (mCurrentGrey.GetWidth() != w || mCurrentGrey.GetHeight() != h) {
    Image shrunk(w, h, int32_t(grey));
    if (!vek::gfx::DownscaleGrey(mCurrentGrey, shrunk)) return;
    mCurrentGrey = shrunk;
  }

  if (!mEstimator) {
    mEstimator.reset(new (std::nothrow) vek::gfx::SimplifiedTwoViewGlobalMotion);
    if (!mEstimator) return;
    mEstimator->mAnalysisFormat = int32_t(grey);
    mEstimator->CanAnalyse(mWidth, mHeight);
    mEstimator->SetMode(1);
    mEstimator->SetStep(5);
    // No frame before the first one: it is compared with itself.
    mPreviousGrey = mCurrentGrey;
  }
  // The estimator adapts itself when the frame size changes.
  mEstimator->CanAnalyse(mWidth, mHeight);

  Image& matte = ioContext.mMatte;
  if (matte.GetWidth() == w && matte.GetHeight() == h) {
    mEstimator->FastAnalyse(mCurrentGrey, mPreviousGrey, matte, 0);
  } else if (mEstimator->FastAnalyse(mCurrentGrey, mPreviousGrey, mSpareOutput, 0) && matte.IsValid()) {
    vek::gfx::BlitImage(mSpareOutput, matte, 4);
  }
}

PlayTimeProcess* CreateForegroundMotion(const PlayTimeParams&) { return new (std::nothrow) ForegroundMotion; }

}  // namespace lumora
