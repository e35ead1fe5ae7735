// The non-natural stage while that detection is off: every frame rates natural.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class NullNonNaturalDetector : public PlayTimeProcess {
public:
  // Kept while non-natural detection is off.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
};

}  // namespace lumora
