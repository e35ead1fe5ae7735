// The text stage while text detection is off: it changes nothing.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class NullTextDetector : public PlayTimeProcess {
public:
  // Kept while text detection is off.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext&) override {}
};

}  // namespace lumora
