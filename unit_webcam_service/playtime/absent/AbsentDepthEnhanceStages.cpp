// The depth family's enhancement stages are not built yet: none can be made.
#include "unit_webcam_service/playtime/depth/DepthEnhanceStages.h"

namespace vek::gfx {

lumora::PlayTimeProcess* CreateWebCamWithDepth(const lumora::PlayTimeParams&) { return nullptr; }
lumora::PlayTimeProcess* CreateGazeCorrection(const lumora::PlayTimeParams&) { return nullptr; }
lumora::PlayTimeProcess* CreateWebCamWithPoorDepth(const lumora::PlayTimeParams&) { return nullptr; }

}  // namespace vek::gfx
