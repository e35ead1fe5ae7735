// The refinement and global-filter stages are not built yet: both leave the matte as it is, as
// the stage without refinement does.
#include "unit_webcam_service/playtime/absent/AbsentStage.h"
#include "unit_webcam_service/playtime/engine/RefinementProcess.h"

namespace lumora {

PlayTimeProcess* CreateRefinementProcess(const PlayTimeParams&, int, int, const vek::gfx::ImageDescriptor&, bool) {
  return new AbsentStage;
}

}  // namespace lumora
