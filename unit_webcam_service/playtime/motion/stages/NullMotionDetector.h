// The motion stage of every mode without a detector: it finds no motion and changes nothing.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class NullMotionDetector : public PlayTimeProcess {
public:
  // Kept while the motion mode is 0; any other mode (even "off") gets a fresh stage from the factory.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext&) override {}
};

}  // namespace lumora
