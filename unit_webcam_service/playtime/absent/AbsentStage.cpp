#include "unit_webcam_service/playtime/absent/AbsentStage.h"

namespace lumora {

PlayTimeProcess* AbsentStage::Reconfigure(const PlayTimeParams&, int, int) { return this; }

void AbsentStage::Process(PlayTimeContext&) {}

}  // namespace lumora
