// The depth camera's enhancement stage and gaze correction are not built yet: neither can be made.
#include "unit_webcam_service/playtime/depth/DepthEnhanceStages.h"

namespace vek::gfx {

lumora::PlayTimeProcess* CreateWebCamWithDepth(const lumora::PlayTimeParams&) { return nullptr; }
lumora::PlayTimeProcess* CreateGazeCorrection(const lumora::PlayTimeParams&) { return nullptr; }

}  // namespace vek::gfx
