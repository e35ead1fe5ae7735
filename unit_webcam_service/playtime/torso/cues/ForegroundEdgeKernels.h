// The row kernel of the foreground edge detector's plain pass (no background reference): the plain
// row function and its vector twin, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace vek::gfx {

// Pixels inFrom up to inTo of an RGB row whose neighbours above and below are inAbove and inBelow
// (1 <= inFrom, inTo <= width - 1): the gradients are added to ioGradient's decayed sums (gx, gy per
// pixel), inChange holds each pixel's summed colour change, inF is 1 / frame weight; the scores go to
// outEdges.
void ForegroundEdgeRowPlain(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                            const float* inChange, float inF, float* ioGradient, uint8_t* outEdges,
                            int32_t inFrom, int32_t inTo);
// The AVX2 twin: whole groups of eight pixels from pixel 1; returns the pixel after the last it did
// (1 where the build has no AVX2). Called only where CpuHasAVX2 answers yes.
int32_t ForegroundEdgeRowAVX2(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                              const float* inChange, float inF, float* ioGradient, uint8_t* outEdges,
                              int32_t inTo);

}  // namespace vek::gfx
