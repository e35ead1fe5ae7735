// The enhancement stages are not built yet: the stage leaves the template's matte as it is.
#include "unit_webcam_service/playtime/absent/AbsentStage.h"
#include "unit_webcam_service/playtime/engine/EnhanceProcess.h"

namespace lumora {

PlayTimeProcess* CreateEnhanceProcess(const PlayTimeParams&, int, int) { return new AbsentStage; }

}  // namespace lumora
