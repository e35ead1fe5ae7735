#include "unit_webcam_service/playtime/core/MinMaxRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

void MinMaxRowPlain(const uint8_t* inPadded, int32_t inCount, int32_t inRadius, uint8_t* outPairs) {
  const int32_t k = 2 * inRadius + 1;
  uint8_t suffixLow[33], suffixHigh[33];
  for (int32_t j = 0; j < inCount; j += k) {
    // The window of pixel j + i is the suffix of this block from i and the prefix of the next one
    // up to i - 1.
    uint8_t low = 255, high = 0;
    for (int32_t i = k - 1; i >= 0; --i) {
      const uint8_t v = inPadded[j + i];
      low = std::min(low, v);
      high = std::max(high, v);
      suffixLow[i] = low;
      suffixHigh[i] = high;
    }
    outPairs[2 * j] = suffixLow[0];
    outPairs[2 * j + 1] = suffixHigh[0];
    const uint8_t* next = inPadded + j + k;
    const int32_t end = std::min(k, inCount - j);
    low = 255;
    high = 0;
    for (int32_t i = 1; i < end; ++i) {
      low = std::min(low, next[i - 1]);
      high = std::max(high, next[i - 1]);
      outPairs[2 * (j + i)] = std::min(suffixLow[i], low);
      outPairs[2 * (j + i) + 1] = std::max(suffixHigh[i], high);
    }
  }
}

void CombinePairsPlain(const uint8_t* inA, const uint8_t* inB, uint8_t* outPairs, int32_t inCount) {
  for (int32_t i = 0; i < inCount; ++i) {
    outPairs[2 * i] = std::min(inA[2 * i], inB[2 * i]);
    outPairs[2 * i + 1] = std::max(inA[2 * i + 1], inB[2 * i + 1]);
  }
}

#if defined(__x86_64__)
namespace {

// The largest power of two not above a window of 2r + 1 samples.
int32_t SpanOf(int32_t inRadius) {
  int32_t span = 1;
  while (2 * span <= 2 * inRadius + 1) span *= 2;
  return span;
}

int32_t LevelBytes(int32_t inCount, int32_t inRadius) { return (inCount + 2 * inRadius + 95) & ~31; }

}  // namespace

int32_t MinMaxRowScratchBytes(int32_t inCount, int32_t inRadius) { return 4 * LevelBytes(inCount, inRadius); }

VEK_AVX2 int32_t MinMaxRowAVX2(const uint8_t* inPadded, int32_t inCount, int32_t inRadius, uint8_t* ioScratch,
                               uint8_t* outPairs) {
  const int32_t done = inCount & ~31;
  if (done == 0) return 0;
  const int32_t span = SpanOf(inRadius);
  const int32_t levelBytes = LevelBytes(inCount, inRadius);
  uint8_t* lows[2] = {ioScratch, ioScratch + levelBytes};
  uint8_t* highs[2] = {ioScratch + 2 * levelBytes, ioScratch + 3 * levelBytes};
  // Level s holds the extremes of s samples from each position; a window is two overlapping spans.
  // Level s is needed at done + (2r + 1 - span) + (span - s) positions.
  const uint8_t* low = inPadded;
  const uint8_t* high = inPadded;
  int32_t which = 0;
  for (int32_t s = 1; s < span; s *= 2) {
    const int32_t needed = done + 2 * inRadius + 1 - 2 * s;
    uint8_t* nextLow = lows[which];
    uint8_t* nextHigh = highs[which];
    for (int32_t x = 0; x < needed; x += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + x + s));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + x));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + x + s));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(nextLow + x), _mm256_min_epu8(a, b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(nextHigh + x), _mm256_max_epu8(c, d));
    }
    low = nextLow;
    high = nextHigh;
    which ^= 1;
  }
  const int32_t second = 2 * inRadius + 1 - span;
  for (int32_t x = 0; x < done; x += 32) {
    const __m256i mins = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + x)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + x + second)));
    const __m256i maxs = _mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + x)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + x + second)));
    const __m256i first = _mm256_unpacklo_epi8(mins, maxs);  // pixels 0-7 and 16-23
    const __m256i last = _mm256_unpackhi_epi8(mins, maxs);   // pixels 8-15 and 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outPairs + 2 * x), _mm256_permute2x128_si256(first, last, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outPairs + 2 * x + 32),
                        _mm256_permute2x128_si256(first, last, 0x31));
  }
  return done;
}

VEK_AVX2 int32_t CombinePairsAVX2(const uint8_t* inA, const uint8_t* inB, uint8_t* outPairs, int32_t inCount) {
  const int32_t done = inCount & ~15;
  const __m256i highBytes = _mm256_set1_epi16(int16_t(0xFF00));
  for (int32_t i = 0; i < done; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inA + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inB + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outPairs + 2 * i),
                        _mm256_blendv_epi8(_mm256_min_epu8(a, b), _mm256_max_epu8(a, b), highBytes));
  }
  return done;
}
#endif

}  // namespace vek::gfx
