// The torso-model stage the engine runs after the fader.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller.
PlayTimeProcess* CreateTorsoProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
