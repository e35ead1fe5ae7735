// The template-enhancement stage, chosen by the parameters' EnhanceMode.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// The enhancement stage for the parameters, owned by the caller; null when memory cannot be had.
PlayTimeProcess* CreateEnhanceProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
