// The horizontal and vertical passes of the linear resizer on 8-bit RGB rows, laid out as every kernel with vector
// twins is (vek/CpuFeatures.h): the plain row function and beside it its AVX2 twin, which covers the
// start of the row and says how far it got; the plain function does the rest. Both give the same
// sums.
#pragma once

#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <cstdint>

namespace vek::ip {

// outSlot[3x + c] = first weight x source[3 first + c] + second weight x source[3 second + c] for
// the columns inFrom up to inTo.
void LinearRowRGBPlain(const uint8_t* inSource, const LinearTap* inColumns, int inFrom, int inTo, uint32_t* outSlot);
// outRow[i] = (top weight x inTop[i] + bottom weight x inBottom[i] + 0x8000) >> 16 for inFrom <= i
// < inTo: two horizontally filtered rows blended into output bytes.
void LinearBlendRowsPlain(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight, uint32_t inBottomWeight,
                          int inFrom, int inTo, uint8_t* outRow);

#if defined(__x86_64__)
// The columns' taps in lanes: byte offsets of both taps and the two weights packed as 16-bit halves.
struct LinearRowLanes {
  const int32_t* mFirstBytes;
  const int32_t* mSecondBytes;
  const uint32_t* mWeightPairs;
};
// LinearRowRGBPlain from column 0 in groups of 8 within inCount, reading 4 bytes at every tap (the
// caller counts only columns whose taps have a byte to spare in the row); returns the columns done.
int LinearRowRGBAVX2(const uint8_t* inSource, const LinearRowLanes& inLanes, int inCount, uint32_t* outSlot);
// LinearBlendRowsPlain from 0 in groups of 16 within inCount; returns the bytes written.
int LinearBlendRowsAVX2(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight, uint32_t inBottomWeight,
                        int inCount, uint8_t* outRow);
#endif

}  // namespace vek::ip
