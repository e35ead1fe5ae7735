// The torso stages are not built yet: neither changes the matte.
#include "unit_webcam_service/playtime/absent/AbsentStage.h"
#include "unit_webcam_service/playtime/torso/TorsoStages.h"

namespace lumora {

PlayTimeProcess* CreateTorsoProcess(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateTorsoFilterProcess(const PlayTimeParams&, int, int) { return new AbsentStage; }

}  // namespace lumora
