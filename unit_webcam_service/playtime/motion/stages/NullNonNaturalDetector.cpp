#include "unit_webcam_service/playtime/motion/stages/NullNonNaturalDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"

namespace lumora {

PlayTimeProcess* NullNonNaturalDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (!inParams.mNonNaturalDetection) return this;
  delete this;
  return CreateNonNaturalDetector(inParams, inWidth, inHeight);
}

void NullNonNaturalDetector::Process(PlayTimeContext& ioContext) { ioContext.mNonNaturalScore = 1.0; }

}  // namespace lumora
