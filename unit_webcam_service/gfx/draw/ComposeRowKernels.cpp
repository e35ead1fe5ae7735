#include "unit_webcam_service/gfx/draw/ComposeRowKernels.h"

#include "vek/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

void ComposeRowRGB8Plain(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                         const uint8_t* inCurve) {
  for (int x = 0; x < inCount; ++x, ioDst += 3, inFg += 3) {
    const int a = inCurve[inMatte[x]];
    if (a == 0) continue;
    if (a == 255) {
      ioDst[0] = inFg[0], ioDst[1] = inFg[1], ioDst[2] = inFg[2];
    } else {
      for (int c = 0; c < 3; ++c) ioDst[c] = uint8_t(ioDst[c] + ((a * (inFg[c] - ioDst[c])) >> 8));
    }
  }
}

#if defined(__x86_64__)

VEK_AVX2 int ComposeRowRGB8AVX2(uint8_t* ioDst, const uint8_t* inFg, const uint8_t* inMatte, int inCount,
                                const uint8_t* inCurve) {
  // Which of the 16 pixels' alphas each of the 48 bytes takes, 16 bytes at a time.
  const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                             _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                             _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
  const __m256i opaque = _mm256_set1_epi16(255);
  int x = 0;
  for (; x + 16 <= inCount; x += 16) {
    alignas(16) uint8_t alpha[16];
    for (int k = 0; k < 16; ++k) alpha[k] = inCurve[inMatte[x + k]];
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(alpha));
    uint8_t* dst = ioDst + 3 * x;
    const uint8_t* fg = inFg + 3 * x;
    if (_mm_testz_si128(a, a)) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(-1))) == 0xFFFF) {
      std::memcpy(dst, fg, 48);
      continue;
    }
    for (int j = 0; j < 3; ++j) {
      const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 16 * j)));
      const __m256i g = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fg + 16 * j)));
      const __m256i w = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(a, spread[j]));
      // floor(w (g - c) / 256) from the 32-bit product's middle bits: its high half shifted up and
      // its low half shifted down.
      const __m256i d = _mm256_sub_epi16(g, c);
      const __m256i step =
          _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(w, d), 8), _mm256_srli_epi16(_mm256_mullo_epi16(w, d), 8));
      const __m256i mixed = _mm256_blendv_epi8(_mm256_add_epi16(c, step), g, _mm256_cmpeq_epi16(w, opaque));
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mixed, mixed), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), _mm256_castsi256_si128(packed));
    }
  }
  return x;
}

#endif

}  // namespace vek::gfx
