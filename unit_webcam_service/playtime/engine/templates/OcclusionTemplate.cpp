#include "unit_webcam_service/playtime/engine/templates/OcclusionTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

void OcclusionTemplate::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Occlusion");
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                 vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return;
  matte.Clear();  // what a frame the cues cannot read leaves
  vek::gfx::ProcessOcclusion(ioContext.mCurrentImage, matte, 0);
  SmoothWithPreviousMatte(ioContext);
}

}  // namespace lumora
