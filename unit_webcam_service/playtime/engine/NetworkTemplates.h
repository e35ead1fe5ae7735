// The template stages that run a network on the frame (codes 13 and 14).
#pragma once

namespace lumora {

class BaseTemplateProcess;
class PlayTimeParams;

// Null when the network cannot be had.
BaseTemplateProcess* CreateTorsoCnn(const PlayTimeParams& inParams, int inWidth, int inHeight);
BaseTemplateProcess* CreateTorsoTenq(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
