#include "unit_webcam_service/gfx/filters/GaussianTapKernels.h"

#include "vek/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

void GaussianTapsPlain(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                       int32_t inFrom, int32_t inTo, float* outRow) {
  for (int32_t i = inFrom; i < inTo; ++i) {
    double acc = 0.0;
    for (int32_t k = 0; k < inTaps; ++k) acc += double(inRows[k][i]) * inWeights[k];
    outRow[i] = float(acc * inNorm);
  }
}

#if defined(__x86_64__)
VEK_AVX2 int32_t GaussianTapsAVX2(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                                  int32_t inCount, float* outRow) {
  const __m256d norm = _mm256_set1_pd(inNorm);
  int32_t i = 0;
  // Two vectors at a time keep two sums in flight.
  for (; i + 8 <= inCount; i += 8) {
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    for (int32_t k = 0; k < inTaps; ++k) {
      const __m256d w = _mm256_broadcast_sd(inWeights + k);
      const float* row = inRows[k] + i;
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(row)), w));
      b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(row + 4)), w));
    }
    _mm_storeu_ps(outRow + i, _mm256_cvtpd_ps(_mm256_mul_pd(a, norm)));
    _mm_storeu_ps(outRow + i + 4, _mm256_cvtpd_ps(_mm256_mul_pd(b, norm)));
  }
  for (; i + 4 <= inCount; i += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int32_t k = 0; k < inTaps; ++k)
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(inRows[k] + i)), _mm256_broadcast_sd(inWeights + k)));
    _mm_storeu_ps(outRow + i, _mm256_cvtpd_ps(_mm256_mul_pd(a, norm)));
  }
  return i;
}
#endif

void GaussianTaps(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                  int32_t inCount, float* outRow) {
  int32_t done = 0;
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
  if (avx2) done = GaussianTapsAVX2(inRows, inWeights, inTaps, inNorm, inCount, outRow);
#endif
  GaussianTapsPlain(inRows, inWeights, inTaps, inNorm, done, inCount, outRow);
}

}  // namespace vek::gfx
