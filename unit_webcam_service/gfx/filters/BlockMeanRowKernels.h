// The vector twin of the block mean's row (BlockMeanRow.h), laid out as every kernel with vector
// twins is (vek/CpuFeatures.h): the twin covers the first destination pixels of the row and says how
// many; the plain row does the rest. Both give the same bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

#if defined(__x86_64__)
// BlockMeanRow's means for destination pixels 0 up to the count returned, for inChannels-byte pixels.
// The block sums are kept in 16 bits, so it does nothing (returns 0) when inFx x inFy exceeds 257, nor
// for blocks under 3 pixels wide other than 2 x 2 blocks of 1, 3 or 4 bytes (the halving).
// ioScratch holds at least 2 x inDestWidth x inFx x inChannels values.
int32_t BlockMeanRowAVX2(const uint8_t* inRows, int64_t inStride, int32_t inChannels, int32_t inFx, int32_t inFy,
                         int32_t inDestWidth, uint16_t* ioScratch, uint8_t* outRow);
#endif

// How many destination pixels this processor's twin gave (0 without one).
int32_t BlockMeanRowVector(const uint8_t* inRows, int64_t inStride, int32_t inChannels, int32_t inFx, int32_t inFy,
                           int32_t inDestWidth, uint16_t* ioScratch, uint8_t* outRow);

}  // namespace vek::gfx
