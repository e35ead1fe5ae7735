// The row kernel of the alpha folding's premultiply mode: the plain row function and its vector
// twin, laid out as every kernel with vector twins is (vek/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace vek::gfx {

// Pixels inFrom up to inWidth of a BGRA row scaled by their alpha, alpha kept.
void PremultiplyRowPlain(uint8_t* ioRow, int32_t inFrom, int32_t inWidth);
// The AVX2 twin: whole groups of eight pixels from the row's start; returns how many pixels it did
// (0 where the build has no AVX2). Called only where CpuHasAVX2 answers yes.
int32_t PremultiplyRowAVX2(uint8_t* ioRow, int32_t inWidth);

}  // namespace vek::gfx
