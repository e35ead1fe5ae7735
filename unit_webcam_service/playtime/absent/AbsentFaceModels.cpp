// No face models are built yet: there is no detector and no tracker, so the face state finds no
// face.
#include "unit_webcam_service/playtime/core/FaceDetector.h"

namespace vek::gfx {

FaceDetector* CreateFaceDetector() { return nullptr; }

FaceRectTracker* CreateFaceRectTracker(const lumora::PlayTimeParams&) { return nullptr; }

}  // namespace vek::gfx
