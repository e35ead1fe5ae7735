// The face rectangle tracker is not built yet: the tracked mode finds no face.
#include "unit_webcam_service/playtime/core/FaceDetector.h"

namespace vek::gfx {

FaceRectTracker* CreateFaceRectTracker(const lumora::PlayTimeParams&) { return nullptr; }

}  // namespace vek::gfx
