// The row kernels of the general bilinear upscaler, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and beside it its AVX2 twin, which covers the start of
// the row and says how far it got; the plain function does the rest. Both give the same bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// For every byte i < inBytes: inA[i] + ((inFrac x (inB[i] - inA[i])) >> 16), the shift rounding toward
// minus infinity (inFrac 0 to 65535).
void BlendRowBytesPlain(const uint8_t* inA, const uint8_t* inB, int32_t inFrac, uint8_t* outRow, int32_t inBytes);

// One destination column of a four-byte row scaled across, in the form both rows use: the two source
// pixels side by side at byte mPair (p0, then p1 four bytes on), and the column's fraction f of the
// way from p0 to p1 given as mWeight = f and mFromSecond 0 when f < 32768, else mWeight = f - 65536
// and mFromSecond -1. Each channel is then (mFromSecond ? p1 : p0) + ((mWeight x (p1 - p0)) >> 16),
// which is p0 + ((f x (p1 - p0)) >> 16) exactly. The weight and the flag are each stored four times,
// once per channel's lane.
struct BilinearColumns {
  const int32_t* mPair;       // one per column
  const int16_t* mWeight;     // four per column
  const int16_t* mFromSecond; // four per column
};

// Destination columns 0 .. inCount - 1 of a four-byte row scaled across from inSource; the fourth
// byte of every pixel is 255.
void ScaleRowAcross4Plain(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount, uint8_t* outRow);

// The same for three-byte pixels: the pair's second pixel three bytes on, no fourth byte written.
void ScaleRowAcross3Plain(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount, uint8_t* outRow);

#if defined(__x86_64__)
// The first multiple of 32 bytes of BlendRowBytesPlain; returns how many bytes it wrote.
int32_t BlendRowBytesAVX2(const uint8_t* inA, const uint8_t* inB, int32_t inFrac, uint8_t* outRow, int32_t inBytes);
// The first multiple of 8 columns of ScaleRowAcross4Plain; returns how many columns it wrote.
int32_t ScaleRowAcross4AVX2(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount,
                            uint8_t* outRow);
// The first columns of ScaleRowAcross3Plain in groups of 8; returns how many it wrote. It reads 8 bytes
// at each pair, so it stops before a pair within 8 bytes of inSourceBytes, and it writes 4 bytes past
// a group, so it stops 2 columns before inCount.
int32_t ScaleRowAcross3AVX2(const uint8_t* inSource, int32_t inSourceBytes, const BilinearColumns& inColumns,
                            int32_t inCount, uint8_t* outRow);
#endif

}  // namespace vek::gfx
