#include "unit_webcam_service/gfx/filters/BlockMeanRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

#if defined(__x86_64__)
namespace {

// The halving's four bytes per channel, from rows whose bytes to pair sit side by side: maddubs
// (times one) sums each pair, the two rows' pair sums are added in 16 bits and shifted down by two,
// the plain row's truncation.
VEK_AVX2 inline __m256i HalvingMeans(__m256i inTop, __m256i inBottom) {
  const __m256i ones = _mm256_set1_epi8(1);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(inTop, ones), _mm256_maddubs_epi16(inBottom, ones)),
                           2);
}

VEK_AVX2 inline __m256i Load32(const uint8_t* inAt) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAt));
}

// Sixteen bytes from inAt in the low lane, from inAt + inSecond in the high.
VEK_AVX2 inline __m256i LoadLanes(const uint8_t* inAt, int inSecond) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(inAt + inSecond), reinterpret_cast<const __m128i*>(inAt));
}

template <int N>
VEK_AVX2 inline __m256i Paired(__m256i inBytes, __m256i inPairing) {
  if constexpr (N == 1) return inBytes;
  return _mm256_shuffle_epi8(inBytes, inPairing);
}

// 1- and 4-byte pixels: 64 source bytes a row give 32 destination bytes.
template <int N>
VEK_AVX2 int32_t HalvingRowAVX2(const uint8_t* inTop, int64_t inStride, int32_t inDestWidth, uint8_t* outRow) {
  static_assert(N == 1 || N == 4);
  // A 4-byte pixel's byte k beside byte k + 4.
  const __m256i pairing = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const int64_t bytes = int64_t(inDestWidth) * 2 * N;
  int64_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    const uint8_t* top = inTop + i;
    const __m256i low = HalvingMeans(Paired<N>(Load32(top), pairing), Paired<N>(Load32(top + inStride), pairing));
    const __m256i high =
        HalvingMeans(Paired<N>(Load32(top + 32), pairing), Paired<N>(Load32(top + inStride + 32), pairing));
    // packus works within lanes: its quadwords come out in the order 0, 2, 1, 3.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i / 2),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
  }
  return int32_t(i / (2 * N));
}

// 3-byte pixels: each lane takes 12 source bytes (two pixel pairs, byte k beside byte k + 3), so 48
// source bytes a row (read as 16 from offsets 0, 12, 24 and 36) give 24 destination bytes.
VEK_AVX2 int32_t HalvingRowAVX2Rgb(const uint8_t* inTop, int64_t inStride, int32_t inDestWidth, uint8_t* outRow) {
  const __m256i pairing = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1,  //
                                           0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
  // After packing, each lane holds six means, two zeros, six means, two zeros.
  const __m256i closing = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,  //
                                           0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  const __m256i joining = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const int64_t bytes = int64_t(inDestWidth) * 6;
  int64_t i = 0;
  for (; i + 52 <= bytes; i += 48) {
    const uint8_t* top = inTop + i;
    // Lanes from 0 and 24, then from 12 and 36, so packing puts means 0-11 in the low lane, 12-23 in
    // the high.
    const __m256i first = HalvingMeans(_mm256_shuffle_epi8(LoadLanes(top, 24), pairing),
                                       _mm256_shuffle_epi8(LoadLanes(top + inStride, 24), pairing));
    const __m256i second = HalvingMeans(_mm256_shuffle_epi8(LoadLanes(top + 12, 24), pairing),
                                        _mm256_shuffle_epi8(LoadLanes(top + inStride + 12, 24), pairing));
    const __m256i means =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(first, second), closing), joining);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + i / 2), _mm256_castsi256_si128(means));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + i / 2 + 16), _mm256_extracti128_si256(means, 1));
  }
  return int32_t(i / 6);
}

}  // namespace

VEK_AVX2 int32_t BlockMeanRowAVX2(const uint8_t* inRows, int64_t inStride, int32_t inChannels, int32_t inFx,
                                  int32_t inFy, int32_t inDestWidth, uint16_t* ioScratch, uint8_t* outRow) {
  // Halving keeps every other pixel's sums, too many for the scalar gathering below to beat the plain
  // row's 16-bit pairs: it pairs neighbouring pixels by shuffles instead.
  if (inFx == 2 && inFy == 2 && inDestWidth > 0) {
    if (inChannels == 1) return HalvingRowAVX2<1>(inRows, inStride, inDestWidth, outRow);
    if (inChannels == 3) return HalvingRowAVX2Rgb(inRows, inStride, inDestWidth, outRow);
    if (inChannels == 4) return HalvingRowAVX2<4>(inRows, inStride, inDestWidth, outRow);
    return 0;
  }
  if (inChannels < 1 || inFx < 3 || inFy < 1 || inDestWidth < 1 || int64_t(inFx) * inFy > 257) return 0;
  const int32_t count = inDestWidth * inFx * inChannels;
  const int32_t summed = count & ~31;
  // Down the fy rows, 32 bytes at a time.
  uint16_t* sums = ioScratch;
  for (int32_t b = 0; b < summed; b += 32) {
    const uint8_t* p = inRows + b;
    __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    for (int32_t r = 1; r < inFy; ++r) {
      p += inStride;
      lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
      hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + b), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + b + 16), hi);
  }
  // Across fx pixels at every byte position (only every fx-th pixel's are kept): blocks of 16 whose
  // reads stay within the rows summed above.
  const int32_t reach = (inFx - 1) * inChannels;
  const int32_t lastStart = summed - 16 - reach;
  if (lastStart < 0) return 0;
  const int32_t windowed = (lastStart / 16 + 1) * 16;
  uint16_t* blocks = sums + count;
  for (int32_t i = 0; i < windowed; i += 16) {
    __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i));
    for (int32_t t = 1; t < inFx; ++t)
      acc = _mm256_add_epi16(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + t * inChannels)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + i), acc);
  }
  if (windowed < inChannels) return 0;
  const int32_t step = inFx * inChannels;
  const int32_t done = std::min(inDestWidth, (windowed - inChannels) / step + 1);
  // floor(sum / d) as (sum x ceil(2^32 / d)) >> 32: exact for sums below 2^16 and d below 2^16.
  const uint64_t divisor = uint64_t(inFx) * uint64_t(inFy);
  const uint64_t multiplier = ((uint64_t(1) << 32) + divisor - 1) / divisor;
  for (int32_t j = 0; j < done; ++j) {
    const uint16_t* block = blocks + int64_t(j) * step;
    uint8_t* out = outRow + int64_t(j) * inChannels;
    for (int32_t c = 0; c < inChannels; ++c) out[c] = uint8_t((uint64_t(block[c]) * multiplier) >> 32);
  }
  return done;
}
#endif

int32_t BlockMeanRowVector(const uint8_t* inRows, int64_t inStride, int32_t inChannels, int32_t inFx, int32_t inFy,
                           int32_t inDestWidth, uint16_t* ioScratch, uint8_t* outRow) {
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
  if (avx2) return BlockMeanRowAVX2(inRows, inStride, inChannels, inFx, inFy, inDestWidth, ioScratch, outRow);
#endif
  (void)inRows, (void)inStride, (void)inChannels, (void)inFx, (void)inFy, (void)inDestWidth, (void)ioScratch,
      (void)outRow;
  return 0;
}

}  // namespace vek::gfx
