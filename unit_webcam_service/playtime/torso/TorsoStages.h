// The torso-model stage and the torso-filter stage the engine runs after the fader.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// New stages owned by the caller.
PlayTimeProcess* CreateTorsoProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateTorsoFilterProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
