// The motion mode and the factory of the engine's motion stage.
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/motion/stages/BackgroundProcess.h"
#include "unit_webcam_service/playtime/motion/stages/BlockMatchingMotionDetector.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/motion/stages/FastMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/GlobalMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/KLTMotionDetector.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/PointTrackMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/SURFMotionDetector.h"

#include <atomic>
#include <new>

namespace lumora {

namespace {
std::atomic<MotionStageFactory> gBackgroundDetector{nullptr};
}  // namespace

void SetBackgroundDetectorFactory(MotionStageFactory inFactory) { gBackgroundDetector.store(inFactory); }

int GetMotionMode(const PlayTimeParams& inParams) {
  const std::string process = GetCustomText(inParams, "motionProcess", "default");
  if (process == "just me" || process == "bg detect") return 20;
  if (process == "off") return 19;
  return inParams.mMotionDetection;
}

PlayTimeProcess* CreateMotionDetector(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  switch (GetMotionMode(inParams)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      return new (std::nothrow) FastMotionDetector(inParams);
    case 6:
    case 7:
      return new (std::nothrow) PointTrackMotionDetector(inParams);
    case 8:
    case 9:
    case 16:
      return new (std::nothrow) KLTMotionDetector(inParams);
    case 10:
    case 11:
      return new (std::nothrow) BlockMatchingMotionDetector(inParams);
    case 12:
    case 13:
      return new (std::nothrow) GlobalMotionDetector(inParams);
    case 14:
    case 15:
      return new (std::nothrow) SURFMotionDetector(inParams);
    case 17: {
      const MotionStageFactory factory = gBackgroundDetector.load();
      return factory ? factory(inParams, inWidth, inHeight) : nullptr;
    }
    case 20:
      return new (std::nothrow) BackgroundProcess(inParams, inWidth, inHeight);
    default:
      // 0, 18, 19 and modes outside the table have no detector.
      return new (std::nothrow) NullMotionDetector;
  }
}

}  // namespace lumora
