// The coarse-to-fine set-up of the block matcher: how many pyramid levels a frame gets, the
// filling of a pyramid from its full-size level, and the margins along the borders of each level
// inside which the block search switches to its border-safe cost.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"

#include <cstdint>

namespace vek::gfx {

// The levels for a W x H frame searched with radius R (positive) and blocks of S pixels: as many
// as keep the range above a fifth of the frame and a block inside the coarsest level; at least 1.
int32_t PyramidLevelCount(int32_t inWidth, int32_t inHeight, int32_t inRadius, int32_t inBlockSize);
// Draws each level 1 .. n - 1 (allocated by the caller) from the level before it. False at the
// first level that is invalid or cannot be drawn; the levels after it keep their content.
bool BuildImagePyramid(int32_t inLevelCount, Image* ioLevels);
// All four margins to inValue; the second value has no effect.
void SetUniformMargins(int32_t inValue, int32_t inUnused, IntPair& outLow, IntPair& outHigh);
// Each margin m to trunc(m / 2^L + 0.5).
void ScaleMarginsToLevel(int32_t inLevel, IntPair inLow, IntPair inHigh, IntPair& outLow, IntPair& outHigh);

}  // namespace vek::gfx
