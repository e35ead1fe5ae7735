#include "unit_webcam_service/gfx/filters/BoxBlurRowKernels.h"

#include "vek/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

BoxDivisor BoxDivisor::Make(int32_t inTaps) {
  BoxDivisor divisor;
  divisor.mTaps = inTaps;
  const uint32_t largest = 255u * uint32_t(inTaps);
  if (inTaps < 1 || largest > 0xFFFF) return divisor;
  for (int32_t shift = 0; shift < 16; ++shift) {
    const uint64_t multiplier = ((uint64_t(1) << (16 + shift)) + uint32_t(inTaps) - 1) / uint32_t(inTaps);
    if (multiplier > 0xFFFF) break;
    bool exact = true;
    for (uint32_t s = 0; s <= largest && exact; ++s) exact = ((s * multiplier) >> (16 + shift)) == s / uint32_t(inTaps);
    if (exact) {
      divisor.mMultiplier = uint32_t(multiplier);
      divisor.mShift = shift;
      break;
    }
  }
  return divisor;
}

void BoxRowPlain(const uint8_t* inPadded, int32_t inChannels, const BoxDivisor& inDivisor, int32_t inFrom,
                 int32_t inTo, uint8_t* outRow) {
  const int32_t span = inDivisor.mTaps * inChannels;
  for (int32_t c = 0; c < inChannels && inFrom + c < inTo; ++c) {
    const int32_t first = inFrom + c;
    uint32_t sum = 0;
    for (int32_t k = 0; k < span; k += inChannels) sum += inPadded[first + k];
    for (int32_t i = first; i < inTo; i += inChannels) {
      outRow[i] = uint8_t(inDivisor.Divide(sum));
      sum += uint32_t(inPadded[i + span]) - inPadded[i];
    }
  }
}

void BoxColumnStepPlain(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums,
                        const BoxDivisor& inDivisor, int32_t inFrom, int32_t inTo, uint8_t* outRow) {
  for (int32_t i = inFrom; i < inTo; ++i) {
    outRow[i] = uint8_t(inDivisor.Divide(ioSums[i]));
    ioSums[i] = uint16_t(ioSums[i] + inEntering[i] - inLeaving[i]);
  }
}

#if defined(__x86_64__)
namespace {

VEK_AVX2 inline __m256i Divide16(__m256i inSums, const BoxDivisor& inDivisor) {
  return _mm256_srl_epi16(_mm256_mulhi_epu16(inSums, _mm256_set1_epi16(int16_t(inDivisor.mMultiplier))),
                          _mm_cvtsi32_si128(inDivisor.mShift));
}

}  // namespace

VEK_AVX2 int32_t BoxRow4AVX2(const uint8_t* inPadded, const BoxDivisor& inDivisor, int32_t inBytes, uint8_t* outRow) {
  if (inDivisor.mMultiplier == 0) return 0;
  const int32_t done = inBytes & ~15;
  if (done == 0) return 0;
  const int32_t span = inDivisor.mTaps * 4;
  // 16-bit lanes, 4 pixels a vector: the sums grow by the prefix sums of (entering - leaving), taken
  // in the register a pixel, then two pixels apart, then carried from the vector before. Sums and
  // differences wrap modulo 2^16, and every true sum fits.
  uint16_t start[8] = {};
  for (int c = 0; c < 4; ++c) {
    uint32_t sum = 0;
    for (int32_t k = c; k < span; k += 4) sum += inPadded[k];
    start[4 + c] = uint16_t(sum);
  }
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
  // The sums of pixel 0's window in every pixel's place: with a difference of 0 for pixel 0 it
  // stands for the pixel before the first vector.
  __m256i carry = _mm256_permute4x64_epi64(_mm256_castsi128_si256(first), 0x55);
  for (int32_t i = 0; i < done; i += 16) {
    // Pixel j's sums are pixel j - 1's plus the sample one past its window, less its first.
    const __m128i entering = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPadded + i + span - 4));
    const __m128i leaving = i == 0 ? _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inPadded)), 4)
                                   : _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPadded + i - 4));
    __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(entering), _mm256_cvtepu8_epi16(leaving));
    if (i == 0) d = _mm256_blend_epi32(d, _mm256_setzero_si256(), 0x03);  // pixel 0 keeps its window
    d = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
    d = _mm256_add_epi16(d, _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permute4x64_epi64(d, 0x50), 0xF0));
    const __m256i sums = _mm256_add_epi16(d, carry);
    carry = _mm256_permute4x64_epi64(sums, 0xFF);
    const __m256i q = Divide16(sums, inDivisor);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + i), bytes);
  }
  return done;
}

VEK_AVX2 int32_t BoxColumnStepAVX2(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums,
                                   const BoxDivisor& inDivisor, int32_t inBytes, uint8_t* outRow) {
  if (inDivisor.mMultiplier == 0) return 0;
  const int32_t done = inBytes & ~15;
  for (int32_t i = 0; i < done; i += 16) {
    __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ioSums + i));
    const __m256i q = Divide16(sums, inDivisor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + i),
                     _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    const __m256i e = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inEntering + i)));
    const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inLeaving + i)));
    sums = _mm256_add_epi16(sums, _mm256_sub_epi16(e, l));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ioSums + i), sums);
  }
  return done;
}
#endif

void BoxRow(const uint8_t* inPadded, int32_t inChannels, const BoxDivisor& inDivisor, int32_t inBytes,
            uint8_t* outRow) {
  int32_t done = 0;
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
  if (avx2 && inChannels == 4) done = BoxRow4AVX2(inPadded, inDivisor, inBytes, outRow);
#endif
  BoxRowPlain(inPadded, inChannels, inDivisor, done, inBytes, outRow);
}

void BoxColumnStep(const uint8_t* inEntering, const uint8_t* inLeaving, uint16_t* ioSums, const BoxDivisor& inDivisor,
                   int32_t inBytes, uint8_t* outRow) {
  int32_t done = 0;
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
  if (avx2) done = BoxColumnStepAVX2(inEntering, inLeaving, ioSums, inDivisor, inBytes, outRow);
#endif
  BoxColumnStepPlain(inEntering, inLeaving, ioSums, inDivisor, done, inBytes, outRow);
}

}  // namespace vek::gfx
