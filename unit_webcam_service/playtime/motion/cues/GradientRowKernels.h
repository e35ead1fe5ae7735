// The row kernels of the image gradient, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and its AVX2 twin, the same loop built for two
// instruction sets. The lanes are neighbouring pixels, so both give the same floats. The twins are
// called only where CpuHasAVX2 answers yes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// One row through a kernel of 2r + 1 taps: out[x] for r <= x < width - r, tap by tap so that each
// pixel's sum runs in tap order from 0; the r columns at each side are 0.
void FilterRowPlain(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow);
// ioOut[x] += inRow[x] * k: one tap of a column pass; the first starts each sum from 0.
void AddTapPlain(float* ioOut, const float* inRow, float inTap, int inWidth, bool inFirst);
// The magnitude of two components at columns inFrom up to inTo.
void MagnitudePlain(const float* inA, const float* inB, float* outMagnitude, int inFrom, int inTo);
// The third float of each of inCount three-float pixels from pixel inFrom on becomes
// (v - inMinimum) x inScale; the other two are kept.
void NormaliseThirdPlain(float* ioPixels, int inFrom, int inCount, float inMinimum, float inScale);

#if defined(__x86_64__)
void FilterRowAVX2(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow);
void AddTapAVX2(float* ioOut, const float* inRow, float inTap, int inWidth, bool inFirst);
void MagnitudeAVX2(const float* inA, const float* inB, float* outMagnitude, int inFrom, int inTo);
// Whole blocks of eight pixels of NormaliseThirdPlain, the third lanes picked by masks; answers how
// many pixels it did.
int NormaliseThirdAVX2(float* ioPixels, int inCount, float inMinimum, float inScale);
#endif

}  // namespace vek::gfx
