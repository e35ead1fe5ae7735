#include "unit_webcam_service/playtime/motion/stages/NullMotionDetector.h"

#include "unit_webcam_service/playtime/motion/MotionStages.h"

namespace lumora {

PlayTimeProcess* NullMotionDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (GetMotionMode(inParams) == 0) return this;
  delete this;
  return CreateMotionDetector(inParams, inWidth, inHeight);
}

}  // namespace lumora
