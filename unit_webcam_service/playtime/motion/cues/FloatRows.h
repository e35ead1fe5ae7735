// Row helpers the motion kernels share: three rows of floats into one row of three-float pixels.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

inline void InterleaveRows(const float* inA, const float* inB, const float* inC, int inCount, float* outPixels) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= inCount; x += 4) {
    const __m128 a = _mm_loadu_ps(inA + x), b = _mm_loadu_ps(inB + x), c = _mm_loadu_ps(inC + x);
    const __m128 ab0 = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
    const __m128 ab1 = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
    const __m128 ca0 = _mm_unpacklo_ps(c, a);  // c0 a0 c1 a1
    const __m128 bc0 = _mm_unpacklo_ps(b, c);  // b0 c0 b1 c1
    const __m128 ca1 = _mm_unpackhi_ps(c, a);  // c2 a2 c3 a3
    const __m128 bc1 = _mm_unpackhi_ps(b, c);  // b2 c2 b3 c3
    float* out = outPixels + 3 * x;
    _mm_storeu_ps(out, _mm_shuffle_ps(ab0, ca0, _MM_SHUFFLE(3, 0, 1, 0)));      // a0 b0 c0 a1
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(bc0, ab1, _MM_SHUFFLE(1, 0, 3, 2)));  // b1 c1 a2 b2
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(ca1, bc1, _MM_SHUFFLE(3, 2, 3, 0)));  // c2 a3 b3 c3
  }
#endif
  for (; x < inCount; ++x) {
    outPixels[3 * x] = inA[x];
    outPixels[3 * x + 1] = inB[x];
    outPixels[3 * x + 2] = inC[x];
  }
}

}  // namespace vek::gfx
