// The motion, text, non-natural and scene-change stages of the engine.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// The motion mode of the parameters: "motionProcess" "just me" and "bg detect" give 20, "off" 19
// (exact, case-sensitive texts); any other text gives MotionDetection.
int GetMotionMode(const PlayTimeParams& inParams);

// New stages owned by the caller, chosen by the parameters; null when memory runs out.
PlayTimeProcess* CreateMotionDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateTextDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateNonNaturalDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateSceneChangeDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);

// The stage of mode 17, the background detector, spans several families and lives in the engine,
// which installs its maker here; without one, mode 17 has no stage (null).
using MotionStageFactory = PlayTimeProcess* (*)(const PlayTimeParams& inParams, int inWidth, int inHeight);
void SetBackgroundDetectorFactory(MotionStageFactory inFactory);

}  // namespace lumora
