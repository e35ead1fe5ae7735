// The block grid's best vectors as a small "RGB32f" image, one pixel per block: (x, y, 1) of the
// block's motion, optionally less the global motion, and (0, 0, 1) for a block without motion.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

namespace vek::gfx {

// False, nothing written, unless the field is a valid "RGB32f" image at least the grid's size and
// the blocks are given; the rest of the field is zeroed.
bool BuildMotionFieldImage(bool inSubtractGlobal, double inGlobalX, double inGlobalY, IntPair inGridSize,
                           const MacroBlock* inBlocks, Image& ioField);

}  // namespace vek::gfx
