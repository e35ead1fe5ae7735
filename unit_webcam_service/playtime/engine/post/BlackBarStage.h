// The black-bar stage, chosen by the parameters' BlackBar mode.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller; null when it cannot be allocated.
PlayTimeProcess* CreateBlackBarStage(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
