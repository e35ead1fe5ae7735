// The fader stage: fades the matte in and out as the person comes and goes.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller; the size is not used.
PlayTimeProcess* CreateFaderProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
