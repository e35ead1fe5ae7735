#include "unit_webcam_service/gfx/filters/BlockMeanRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

#if defined(__x86_64__)
VEK_AVX2 int32_t BlockMeanRowAVX2(const uint8_t* inRows, int64_t inStride, int32_t inChannels, int32_t inFx,
                                  int32_t inFy, int32_t inDestWidth, uint16_t* ioScratch, uint8_t* outRow) {
  // Halving keeps every other pixel's sums, too many for the scalar gathering below to beat the plain
  // row's 16-bit pairs.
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
