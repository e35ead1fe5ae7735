// The horizontal and vertical passes of the linear resizer on 8-bit RGB rows, laid out as every kernel with vector
// twins is (vek/CpuFeatures.h): the plain row function and beside it its AVX2 twin, which covers the
// start of the row and says how far it got; the plain function does the rest. Both give the same
// sums.
#pragma once

#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <cstdint>
#include <vector>

namespace vek::ip {

// outSlot[3x + c] = first weight x source[3 first + c] + second weight x source[3 second + c] for
// the columns inFrom up to inTo.
void LinearRowRGBPlain(const uint8_t* inSource, const LinearTap* inColumns, int inFrom, int inTo, uint32_t* outSlot);
// outRow[i] = (top weight x inTop[i] + bottom weight x inBottom[i] + 0x8000) >> 16 for inFrom <= i
// < inTo: two horizontally filtered rows blended into output bytes.
void LinearBlendRowsPlain(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight, uint32_t inBottomWeight,
                          int inFrom, int inTo, uint8_t* outRow);

#if defined(__x86_64__)
// The columns' taps laid out for the vector pass, which reads the 8 bytes from a column's first tap
// (its two neighbouring pixels at once): only the leading columns whose first tap has those 8 bytes
// within the row are taken, and there the second tap is always the next pixel. mWeights holds, per
// group of 8 columns, the 24 weight pairs (first weight in the low, second in the high 16 bits) in
// the order the kernel's lanes use them.
struct LinearRowLanes {
  std::vector<int32_t> mFirstBytes;
  std::vector<uint32_t> mWeights;
  int Count() const { return int(mFirstBytes.size()); }
};
LinearRowLanes MakeLinearRowLanes(const std::vector<LinearTap>& inColumns, int inSourceWidth);
// LinearRowRGBPlain from column 0 in groups of 8 within inLanes.Count(); returns the columns done.
int LinearRowRGBAVX2(const uint8_t* inSource, const LinearRowLanes& inLanes, uint32_t* outSlot);
// LinearBlendRowsPlain from 0 in groups of 16 within inCount; returns the bytes written.
int LinearBlendRowsAVX2(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight, uint32_t inBottomWeight,
                        int inCount, uint8_t* outRow);
#endif

}  // namespace vek::ip
