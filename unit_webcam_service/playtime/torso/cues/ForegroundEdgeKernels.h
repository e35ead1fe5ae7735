// The row kernel of the foreground edge detector: the plain row function and its vector twin, laid
// out as every kernel with vector twins is (vek/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace vek::gfx {

// The background reference rows around a row (RGBA, alpha the confidence), or none.
struct ForegroundEdgeReference {
  const uint8_t* mAbove = nullptr;
  const uint8_t* mRow = nullptr;
  const uint8_t* mBelow = nullptr;
};

// Pixels inFrom up to inTo of an RGB row whose neighbours above and below are inAbove and inBelow
// (1 <= inFrom, inTo <= width - 1): ioGradient's sums (gx, gy per pixel, indexed by pixel) are
// multiplied by inKeep and the gradients added, inChange[i] holds pixel inFrom + i's summed colour
// change, inF is 1 / frame weight; the scores go to outEdges (indexed by pixel). With a reference (inReference.mRow
// set) each direction's score is weighed by how far the pixels have left their confident reference.
void ForegroundEdgeRowPlain(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                            const ForegroundEdgeReference& inReference, const float* inChange, float inF, float inKeep,
                            float* ioGradient, uint8_t* outEdges, int32_t inFrom, int32_t inTo);
// The AVX2 twin: whole groups of eight pixels from inFrom; returns the pixel after the last it did
// (inFrom where the build has no AVX2). Called only where CpuHasAVX2 answers yes.
int32_t ForegroundEdgeRowAVX2(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                              const ForegroundEdgeReference& inReference, const float* inChange, float inF, float inKeep,
                              float* ioGradient, uint8_t* outEdges, int32_t inFrom, int32_t inTo);

}  // namespace vek::gfx
