#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/engine/MyPlayTime.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"

#include <new>

namespace lumora {

PlayTime* CreatePlayTime() { return new (std::nothrow) MyPlayTime(); }

void InstallPlayTimeFamilies() {
  vek::gfx::SetSegmentGraphFactory(&vek::gfx::CreateSLICSegmentGraph);
  vek::gfx::SetFaceFactories(&vek::gfx::CreateFaceDetector, &vek::gfx::CreateFaceRectTracker);
  SetBackgroundDetectorFactory([](const PlayTimeParams& inParams, int inWidth, int inHeight) -> PlayTimeProcess* {
    return CreateBackgroundDetector(inParams, inWidth, inHeight);
  });
}

}  // namespace lumora
