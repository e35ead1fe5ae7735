#include "unit_webcam_service/playtime/engine/PlayTimeStageTable.h"

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"
#include "unit_webcam_service/playtime/engine/post/BlackBarStage.h"
#include "unit_webcam_service/playtime/engine/post/DepthAccumulator.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "unit_webcam_service/playtime/engine/post/FaderProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/engine/post/TorsoFilterProcess.h"
#include "unit_webcam_service/playtime/torso/TorsoStages.h"

namespace lumora {

PlayTimeStageTable GetPlayTimeStageTable() {
  PlayTimeStageTable table;
  table.mTemplate = [](const PlayTimeParams& inParams, int inWidth, int inHeight) -> PlayTimeProcess* {
    return CreateTemplateProcess(inParams, inWidth, inHeight);
  };
  table.mEnhance = CreateEnhanceProcess;
  table.mFader = CreateFaderProcess;
  table.mTorso = CreateTorsoProcess;
  table.mTorsoFilter = CreateTorsoFilterProcess;
  table.mMotion = CreateMotionDetector;
  table.mText = CreateTextDetector;
  table.mBlackBar = CreateBlackBarStage;
  table.mNonNatural = CreateNonNaturalDetector;
  table.mSceneChange = CreateSceneChangeDetector;
  table.mRefinement = CreateRefinementProcess;
  table.mDepthFilter = CreateDepthFilterStage;
  table.mAccumulation = CreateDepthAccumulator;
  table.mDeramp = CreateDepthDeramp;
  table.mRemap = CreateDepthRemap;
  table.mForegroundMotion = CreateForegroundMotion;
  return table;
}

}  // namespace lumora
