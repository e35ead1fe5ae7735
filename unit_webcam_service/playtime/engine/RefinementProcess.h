// The refinement and global-filter stages: one factory makes both, told apart by inRefine.
#pragma once

namespace vek::gfx {
struct ImageDescriptor;
}

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller; inDescriptor is the engine's input format.
PlayTimeProcess* CreateRefinementProcess(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                         const vek::gfx::ImageDescriptor& inDescriptor, bool inRefine);

}  // namespace lumora
