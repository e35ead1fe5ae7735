#include "unit_webcam_service/playtime/engine/templates/ColYTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

void ColYTemplate::Process(PlayTimeContext& ioContext) {
  // Timed under the red-blue name, as the tools that read the profiles expect.
  vek::ProfileScope scope("RedBlue");
  // Allocated first so that an estimate that cannot be made leaves a matte of 0, not the last one.
  ioContext.mMatte.Allocate(uint32_t(ioContext.mProcessingWidth), uint32_t(ioContext.mProcessingHeight),
                            vek::gfx::PixelFormat_UInt8);
  vek::gfx::DepthFromColourY(ioContext.mCurrentImage, ioContext.mMatte);
  SmoothWithPreviousMatte(ioContext);
}

}  // namespace lumora
