#include "unit_webcam_service/playtime/motion/stages/NullTextDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"

namespace lumora {

PlayTimeProcess* NullTextDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (!inParams.mTextDetection) return this;
  delete this;
  return CreateTextDetector(inParams, inWidth, inHeight);
}

}  // namespace lumora
