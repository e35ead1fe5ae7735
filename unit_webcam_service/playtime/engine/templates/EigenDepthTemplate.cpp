#include "unit_webcam_service/playtime/engine/templates/EigenDepthTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"

#include "vek/ProfileScope.h"

namespace lumora {

void EigenDepthTemplate::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("EigenDepth");
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                 mParameters.mTemplatePixelType);
  if (!vek::gfx::EstimateDepthImage(ioContext.mCurrentImage, matte, 250) && matte.IsValid()) matte.Clear();
}

}  // namespace lumora
