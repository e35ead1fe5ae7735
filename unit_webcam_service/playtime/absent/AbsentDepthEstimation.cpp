// The depth-camera filter is not built yet: none can be made.
#include "unit_webcam_service/playtime/depth/DepthCameraFilter.h"

namespace vek::gfx {

std::unique_ptr<DepthCameraFilter> CreateDepthCameraFilter() { return nullptr; }

}  // namespace vek::gfx
