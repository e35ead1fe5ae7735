// The column step of the buffer box blur: the plain row function and its vector twin, laid out as
// every kernel with vector twins is (vek/CpuFeatures.h).
#pragma once

#include <cstdint>

namespace vek::gfx {

// Columns inFrom up to inTo of one output row: the entering row's bytes are added to the column
// sums and the leaving row's taken off (either may be null), and each sum divided by inCount, the
// fraction dropped, is written to outRow.
void BlurColumnStepPlain(uint32_t* ioSums, const uint8_t* inEntering, const uint8_t* inLeaving, uint32_t inCount,
                         uint8_t* outRow, uint32_t inFrom, uint32_t inTo);
// The AVX2 twin: whole groups of eight columns from the start, for counts below 16384 (the sums
// then divide exactly through a float reciprocal); returns how many columns it did (0 where the
// build has no AVX2 or for other counts). Called only where CpuHasAVX2 answers yes.
uint32_t BlurColumnStepAVX2(uint32_t* ioSums, const uint8_t* inEntering, const uint8_t* inLeaving, uint32_t inCount,
                            uint8_t* outRow, uint32_t inWidth);

}  // namespace vek::gfx
