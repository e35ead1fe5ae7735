// The temporal filter of the matte: merges each frame's matte into the accumulation kept in the
// context's previous matte.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller, or null when it cannot be allocated; the size is not used.
PlayTimeProcess* CreateDepthAccumulator(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
