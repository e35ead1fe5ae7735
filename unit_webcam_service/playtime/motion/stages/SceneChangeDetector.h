// The stage that weighs how far the current frame left the previous one's scene, from their
// colour histograms: 0 for the same scene, 1 for a new one (and when there is no previous frame).
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class SceneChangeDetector : public PlayTimeProcess {
public:
  // Always "RGB".
  int GetInputType(int inPixelType) override;
  // Never replaced.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  bool mEnabled = true;
};

}  // namespace lumora
