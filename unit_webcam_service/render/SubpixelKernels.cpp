#include "unit_webcam_service/render/SubpixelKernels.h"

#include "vek/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumora {

void InterleaveSubpixelsPlain(const SubpixelSpan& inSpan, uint32_t inPhase, int inFrom, int inTo, uint8_t* outRow) {
  const uint32_t q = inSpan.mStep;
  const uint32_t n = uint32_t(inSpan.mViewCount);
  uint32_t phase = inPhase + 3u * uint32_t(inFrom) * q;
  for (int i = inFrom; i < inTo; ++i) {
    uint8_t* out = outRow + 4 * i;
    for (int c = 0; c < 3; ++c, phase += q) {
      const uint32_t view = (((phase >> 8) & 0xFF) * n) >> 8;
      out[inSpan.mTargetChannels[c]] = inSpan.mViewRows[view][4 * i + inSpan.mSourceChannels[c]];
    }
  }
}

#if defined(__x86_64__)
VEK_AVX2 int InterleaveSubpixelsAVX2(const SubpixelSpan& inSpan, uint32_t inPhase, int inCount, uint8_t* outRow) {
  const int n = inSpan.mViewCount;
  if (n < 1 || n > kMaxVectorSubpixelViews) return 0;
  const int* source = inSpan.mSourceChannels;
  const int* target = inSpan.mTargetChannels;

  // Each target byte's view index, built in the target's byte order; the fourth byte names no view.
  const int alphaByte = 6 - target[0] - target[1] - target[2];
  const __m128i shifts[3] = {_mm_cvtsi32_si128(8 * target[0]), _mm_cvtsi32_si128(8 * target[1]),
                             _mm_cvtsi32_si128(8 * target[2])};
  const __m256i noView = _mm256_set1_epi32(int32_t(0xFFu << (8 * alphaByte)));

  // View pixels moved into the target's byte order when the two orders differ.
  const bool reorder = source[0] != target[0] || source[1] != target[1] || source[2] != target[2];
  alignas(32) uint8_t control[32];
  for (int b = 0; b < 32; ++b) control[b] = 0x80;
  for (int p = 0; p < 8; ++p)
    for (int c = 0; c < 3; ++c) control[4 * p + target[c]] = uint8_t(4 * (p % 4) + source[c]);
  const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));

  const __m256i step = _mm256_set1_epi32(int32_t(inSpan.mStep));
  __m256i red = _mm256_add_epi32(_mm256_set1_epi32(int32_t(inPhase)),
                                 _mm256_mullo_epi32(_mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21), step));
  const __m256i advance = _mm256_set1_epi32(int32_t(24u * inSpan.mStep));
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i count = _mm256_set1_epi32(n);

  int i = 0;
  for (; i + 8 <= inCount; i += 8, red = _mm256_add_epi32(red, advance)) {
    __m256i phase = red;
    __m256i index = noView;
    for (int c = 0; c < 3; ++c, phase = _mm256_add_epi32(phase, step)) {
      const __m256i slot = _mm256_and_si256(_mm256_srli_epi32(phase, 8), low);
      const __m256i view = _mm256_srli_epi32(_mm256_mullo_epi16(slot, count), 8);
      index = _mm256_or_si256(index, _mm256_sll_epi32(view, shifts[c]));
    }
    __m256i* out = reinterpret_cast<__m256i*>(outRow + 4 * i);
    __m256i result = _mm256_loadu_si256(out);
    for (int v = 0; v < n; ++v) {
      // Every view is a stream of its own; the hardware prefetcher alone falls behind on them.
      _mm_prefetch(reinterpret_cast<const char*>(inSpan.mViewRows[v] + 4 * i + 4096), _MM_HINT_T0);
      __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSpan.mViewRows[v] + 4 * i));
      if (reorder) pixels = _mm256_shuffle_epi8(pixels, order);
      result = _mm256_blendv_epi8(result, pixels, _mm256_cmpeq_epi8(index, _mm256_set1_epi8(char(v))));
    }
    _mm256_storeu_si256(out, result);
  }
  return i;
}
#endif

}  // namespace lumora
