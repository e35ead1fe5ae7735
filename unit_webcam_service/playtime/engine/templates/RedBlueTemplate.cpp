#include "unit_webcam_service/playtime/engine/templates/RedBlueTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthSmoothing.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

void RedBlueTemplate::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("RedBlue");
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                 vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return;
  matte.Clear();  // what a missing cue leaves
  vek::gfx::ProcessRamp(matte, 64, 192);
  vek::gfx::ProcessRedBlue(ioContext.mCurrentImage, matte);
  SmoothWithPreviousMatte(ioContext);
}

}  // namespace lumora
