// The row kernels of the min/max filter, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and beside it its AVX2 twin, which covers the start of
// the row and says how far it got; the plain function does the rest. Both give the same bytes.
//
// A padded row holds count + 2 x radius samples: the row with its first and last sample repeated
// radius times at each end. A window over it gives the same extremes as the window clipped to the
// row, so no kernel needs a border case.
#pragma once

#include <cstdint>

namespace vek::gfx {

// For x < inCount: outPairs[2x] = the minimum, outPairs[2x + 1] = the maximum of inPadded[x] up to
// inPadded[x + 2 x inRadius]. Blocks of one window's length, each with its suffix extremes and the
// next one's running prefix extremes: a constant cost per pixel whatever the radius (1 to 16).
void MinMaxRowPlain(const uint8_t* inPadded, int32_t inCount, int32_t inRadius, uint8_t* outPairs);
// For pair i < inCount: the minimum of the two byte 0s and the maximum of the two byte 1s.
void CombinePairsPlain(const uint8_t* inA, const uint8_t* inB, uint8_t* outPairs, int32_t inCount);

#if defined(__x86_64__)
// Bytes of scratch the AVX2 row needs for a row of inCount pixels.
int32_t MinMaxRowScratchBytes(int32_t inCount, int32_t inRadius);
// The first multiple of 32 pixels of MinMaxRowPlain, by doubling spans (at most five steps for a
// radius up to 16); returns how many pixels it wrote. inPadded may be read up to 64 bytes past its
// samples.
int32_t MinMaxRowAVX2(const uint8_t* inPadded, int32_t inCount, int32_t inRadius, uint8_t* ioScratch,
                      uint8_t* outPairs);
// The first multiple of 16 pairs of CombinePairsPlain; returns how many pairs it wrote.
int32_t CombinePairsAVX2(const uint8_t* inA, const uint8_t* inB, uint8_t* outPairs, int32_t inCount);
#endif

}  // namespace vek::gfx
