// The row kernels of the 8-bit box blur, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and beside it its AVX2 twin, which covers the start of
// the row and says how far it got; the plain function does the rest. Both give the same bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// floor(sum / taps) for every window sum of 8-bit samples, as a 16-bit multiply-high and shift
// when one is exact for all of them (checked when made), else a division.
struct BoxDivisor {
  int32_t mTaps = 1;
  uint32_t mMultiplier = 0;  // 0: divide
  int32_t mShift = 0;
  static BoxDivisor Make(int32_t inTaps);
  uint32_t Divide(uint32_t inSum) const {
    return mMultiplier ? (inSum * mMultiplier) >> (16 + mShift) : inSum / uint32_t(mTaps);
  }
};

// Bytes inFrom up to inTo of a row's window means: outRow[i] = floor(sum of inPadded[i + k x
// inChannels], k = 0 .. taps - 1, / taps). inPadded is the row with its end pixels repeated.
void BoxRowPlain(const uint8_t* inPadded, int32_t inChannels, const BoxDivisor& inDivisor, int32_t inFrom,
                 int32_t inTo, uint8_t* outRow);
// One step down the columns: outRow[i] = floor(ioSums[i] / taps), then ioSums[i] += inEntering[i] -
// inLeaving[i], for bytes inFrom up to inTo.
void BoxColumnStepPlain(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums,
                        const BoxDivisor& inDivisor, int32_t inFrom, int32_t inTo, uint8_t* outRow);

#if defined(__x86_64__)
// BoxRowPlain from 0 for 4-channel pixels, in whole groups of 4 pixels within inBytes; returns the
// bytes written (0 without an exact multiply-high, or for sums over 16 bits).
int32_t BoxRow4AVX2(const uint8_t* inPadded, const BoxDivisor& inDivisor, int32_t inBytes, uint8_t* outRow);
// BoxColumnStepPlain from 0 in whole groups of 16 bytes within inBytes; returns the bytes done.
int32_t BoxColumnStepAVX2(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums,
                          const BoxDivisor& inDivisor, int32_t inBytes, uint8_t* outRow);
#endif

// The kernels of this processor: the twin for what it covers, the plain function for the rest.
void BoxRow(const uint8_t* inPadded, int32_t inChannels, const BoxDivisor& inDivisor, int32_t inBytes,
            uint8_t* outRow);
void BoxColumnStep(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums, const BoxDivisor& inDivisor,
                   int32_t inBytes, uint8_t* outRow);

}  // namespace vek::gfx
