// The motion, text, non-natural and scene-change stages of the engine.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// New stages owned by the caller, chosen by the parameters.
PlayTimeProcess* CreateMotionDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateTextDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateNonNaturalDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateSceneChangeDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
