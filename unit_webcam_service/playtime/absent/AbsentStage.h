// The stage of a family that is not built yet: it serves any parameters and size and leaves the
// context as it finds it, as a switched-off member of the family does.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class AbsentStage : public PlayTimeProcess {
public:
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
};

}  // namespace lumora
