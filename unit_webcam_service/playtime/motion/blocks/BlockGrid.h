// Laying out the block grids of the macro-block matcher: how many blocks cover a length, the
// blocks of a grid row by row, and the two ways of fitting the last column and row to the level.
#pragma once

#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

#include <cstdint>

namespace vek::gfx {

// How a grid's edge blocks are fitted to the level.
enum BlockGridMode : int32_t {
  BlockGridMode_None = 0,
  BlockGridMode_Shrink = 1,  // the last column and row are cut at the level's edge
  BlockGridMode_Grow = 2,    // a strip narrower than a block is added to the last column or row
};

// (a - 1) / b + 1: for a, b >= 1 the number of b-long pieces that cover a.
int32_t DivideRoundingUp(int32_t inA, int32_t inB);

// Block (c, r) of the grid at index r x nx + c gets the rectangle (c x w, r x h, w, h) and its
// centre, then the mode's edge adjustment. False, nothing changed, without blocks or when the
// capacity is below nx x ny.
bool LayoutBlockGrid(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inBlockSize, IntPair inGridSize,
                     int32_t inWidth, int32_t inHeight, int32_t inMode);
// Cuts the last block of each row and the blocks of the last row at the level's width and height.
bool ShrinkEdgeBlocks(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inWidth,
                      int32_t inHeight);
// Widens (heightens) those blocks to the level's edge when the uncovered strip is narrower
// (lower) than the block.
bool GrowEdgeBlocks(int32_t inCapacity, MacroBlock* ioBlocks, IntPair inGridSize, int32_t inWidth,
                    int32_t inHeight);

}  // namespace vek::gfx
