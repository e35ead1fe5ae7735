// The motion, text, non-natural and scene-change stages are not built yet: each is the null stage
// of its family, which finds no motion, no text and no scene change and keeps the non-natural
// score at 1.
#include "unit_webcam_service/playtime/absent/AbsentStage.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"

namespace lumora {

PlayTimeProcess* CreateMotionDetector(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateTextDetector(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateNonNaturalDetector(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateSceneChangeDetector(const PlayTimeParams&, int, int) { return new AbsentStage; }

}  // namespace lumora
