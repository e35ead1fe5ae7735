// The fader, the black-bar stage, the depth post-processing stages and the accumulation are not
// built yet. Each answers as when switched off: no fade table, no bars, no depth filtering, and an
// accumulation that only keeps the frame's matte as the next frame's previous matte.
#include "unit_webcam_service/playtime/absent/AbsentStage.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/BlackBarStage.h"
#include "unit_webcam_service/playtime/engine/DepthAccumulator.h"
#include "unit_webcam_service/playtime/engine/DepthPostStages.h"
#include "unit_webcam_service/playtime/engine/FaderProcess.h"

namespace lumora {

namespace {

class NoAccumulation : public AbsentStage {
public:
  void Process(PlayTimeContext& ioContext) override { ioContext.StoreResult(); }
};

}  // namespace

PlayTimeProcess* CreateFaderProcess(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateBlackBarStage(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateDepthFilterStage(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateDepthDeramp(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateDepthRemap(const PlayTimeParams&, int, int) { return new AbsentStage; }

PlayTimeProcess* CreateForegroundMotion(const PlayTimeParams&) { return new AbsentStage; }

PlayTimeProcess* CreateDepthAccumulator(const PlayTimeParams&, int, int) { return new NoAccumulation; }

}  // namespace lumora
