// The refinement and global-filter stages: one factory makes both, told apart by inRefine.
#pragma once

#include "unit_webcam_service/playtime/engine/refine/RefinementNeighbours.h"

namespace vek::gfx {
struct ImageDescriptor;
}

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// A new stage owned by the caller (null when memory runs out); inDescriptor is the engine's input
// format. The refinement stage is always the refine-mode smoothing; the global filter follows the
// global-filter mode, and for the cube mode the cube mode and quality.
PlayTimeProcess* CreateRefinementProcess(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                         const vek::gfx::ImageDescriptor& inDescriptor, bool inRefine);
// The same with the given neighbours' operations, which the stage and its successors keep.
PlayTimeProcess* CreateRefinementProcessWith(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                             const vek::gfx::ImageDescriptor& inDescriptor, bool inRefine,
                                             RefinementNeighboursPtr inNeighbours);

}  // namespace lumora
