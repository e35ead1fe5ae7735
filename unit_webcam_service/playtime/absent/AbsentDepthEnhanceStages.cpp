// The depth camera's enhancement stage is not built yet: it cannot be made.
#include "unit_webcam_service/playtime/depth/DepthEnhanceStages.h"

namespace vek::gfx {

lumora::PlayTimeProcess* CreateWebCamWithDepth(const lumora::PlayTimeParams&) { return nullptr; }

}  // namespace vek::gfx
