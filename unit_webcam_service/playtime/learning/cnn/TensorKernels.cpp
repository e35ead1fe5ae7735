#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek {

namespace {

int PlainFromEnvironment() {
  const char* value = std::getenv(kPlainKernelsVariable);
  return (value && *value && std::strcmp(value, "0") != 0) ? 1 : 0;
}

std::atomic<int> gPlain{-1};

inline int16_t SaturateFour(int32_t inValue) {
  return int16_t(std::clamp<int32_t>(inValue, -32768, 32767));
}

// The four-output form as the rule reads.
void FourFixedPlain(const int16_t* inPatch, const int8_t* inWeights, const int32_t* inBias, int32_t inP,
                    int32_t inShift, bool inReLU, int16_t* outValues) {
  uint32_t acc[4];
  for (int k = 0; k < 4; ++k) acc[k] = uint32_t(inBias[k]);
  for (int32_t jb = 0; jb < inP; jb += 4) {
    const int8_t* block = inWeights + jb * 4;
    for (int k = 0; k < 4; ++k)
      for (int m = 0; m < 4; ++m) acc[k] += uint32_t(int32_t(inPatch[jb + m]) * block[k * 4 + m]);
  }
  for (int k = 0; k < 4; ++k) {
    int32_t v = int32_t(acc[k]) >> inShift;
    if (inReLU && v < 0) v = 0;
    outValues[k] = SaturateFour(v);
  }
}

int16_t FinishOne(uint32_t inAcc, int32_t inShift, bool inReLU) {
  const int32_t acc = int32_t(inAcc);
  if (inReLU && acc < 0) return 0;
  return int16_t(std::clamp<int32_t>(acc >> inShift, -32767, 32767));
}

uint32_t DotPlain(const int16_t* inPatch, const int8_t* inWeights, int32_t inP) {
  uint32_t acc = 0;
  for (int32_t j = 0; j < inP; ++j) acc += uint32_t(int32_t(inPatch[j]) * inWeights[j]);
  return acc;
}

#if defined(__SSE2__)
inline __m128i Widen(__m128i inBytes, bool inHigh) {
  const __m128i doubled = inHigh ? _mm_unpackhi_epi8(inBytes, inBytes) : _mm_unpacklo_epi8(inBytes, inBytes);
  return _mm_srai_epi16(doubled, 8);
}

void FourFixedSSE2(const int16_t* inPatch, const int8_t* inWeights, const int32_t* inBias, int32_t inP,
                   int32_t inShift, bool inReLU, int16_t* outValues) {
  __m128i acc01 = _mm_setzero_si128(), acc23 = _mm_setzero_si128();
  int32_t j = 0;
  for (; j + 8 <= inP; j += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPatch + j));
    const __m128i xa = _mm_unpacklo_epi64(x, x), xb = _mm_unpackhi_epi64(x, x);
    const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inWeights + j * 4));
    const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inWeights + j * 4 + 16));
    acc01 = _mm_add_epi32(acc01, _mm_madd_epi16(Widen(wa, false), xa));
    acc23 = _mm_add_epi32(acc23, _mm_madd_epi16(Widen(wa, true), xa));
    acc01 = _mm_add_epi32(acc01, _mm_madd_epi16(Widen(wb, false), xb));
    acc23 = _mm_add_epi32(acc23, _mm_madd_epi16(Widen(wb, true), xb));
  }
  if (j < inP) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPatch + j));
    const __m128i xa = _mm_unpacklo_epi64(x, x);
    const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inWeights + j * 4));
    acc01 = _mm_add_epi32(acc01, _mm_madd_epi16(Widen(wa, false), xa));
    acc23 = _mm_add_epi32(acc23, _mm_madd_epi16(Widen(wa, true), xa));
  }
  const __m128 a = _mm_castsi128_ps(acc01), b = _mm_castsi128_ps(acc23);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  __m128i sum = _mm_add_epi32(_mm_add_epi32(even, odd), _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBias)));
  sum = _mm_sra_epi32(sum, _mm_cvtsi32_si128(inShift));
  if (inReLU) sum = _mm_and_si128(sum, _mm_cmpgt_epi32(sum, _mm_setzero_si128()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outValues), _mm_packs_epi32(sum, sum));
}

// The accumulators of one pixel into four outputs, from the widened weights.
inline __m128i FinishFour(__m128i inAcc01, __m128i inAcc23, const int32_t* inBias, __m128i inShift, bool inReLU) {
  const __m128 a = _mm_castsi128_ps(inAcc01), b = _mm_castsi128_ps(inAcc23);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  __m128i sum = _mm_add_epi32(_mm_add_epi32(even, odd), _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBias)));
  sum = _mm_sra_epi32(sum, inShift);
  if (inReLU) sum = _mm_and_si128(sum, _mm_cmpgt_epi32(sum, _mm_setzero_si128()));
  return _mm_packs_epi32(sum, sum);
}

void FourTwoPixelsSSE2(const int16_t* inPatch0, const int16_t* inPatch1, const int16_t* inWeights,
                       const int32_t* inBias, int32_t inP, __m128i inShift, bool inReLU, int16_t* outValues0,
                       int16_t* outValues1) {
  __m128i p01 = _mm_setzero_si128(), p23 = _mm_setzero_si128();
  __m128i q01 = _mm_setzero_si128(), q23 = _mm_setzero_si128();
  int32_t j = 0;
  for (; j + 8 <= inP; j += 8) {
    const int16_t* w = inWeights + j * 4;
    const __m128i wa01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i wa23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
    const __m128i wb01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16));
    const __m128i wb23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 24));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPatch0 + j));
    const __m128i xa = _mm_unpacklo_epi64(x, x), xb = _mm_unpackhi_epi64(x, x);
    p01 = _mm_add_epi32(p01, _mm_add_epi32(_mm_madd_epi16(wa01, xa), _mm_madd_epi16(wb01, xb)));
    p23 = _mm_add_epi32(p23, _mm_add_epi32(_mm_madd_epi16(wa23, xa), _mm_madd_epi16(wb23, xb)));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPatch1 + j));
    const __m128i ya = _mm_unpacklo_epi64(y, y), yb = _mm_unpackhi_epi64(y, y);
    q01 = _mm_add_epi32(q01, _mm_add_epi32(_mm_madd_epi16(wa01, ya), _mm_madd_epi16(wb01, yb)));
    q23 = _mm_add_epi32(q23, _mm_add_epi32(_mm_madd_epi16(wa23, ya), _mm_madd_epi16(wb23, yb)));
  }
  if (j < inP) {
    const int16_t* w = inWeights + j * 4;
    const __m128i wa01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i wa23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPatch0 + j));
    const __m128i xa = _mm_unpacklo_epi64(x, x);
    p01 = _mm_add_epi32(p01, _mm_madd_epi16(wa01, xa));
    p23 = _mm_add_epi32(p23, _mm_madd_epi16(wa23, xa));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPatch1 + j));
    const __m128i ya = _mm_unpacklo_epi64(y, y);
    q01 = _mm_add_epi32(q01, _mm_madd_epi16(wa01, ya));
    q23 = _mm_add_epi32(q23, _mm_madd_epi16(wa23, ya));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outValues0), FinishFour(p01, p23, inBias, inShift, inReLU));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outValues1), FinishFour(q01, q23, inBias, inShift, inReLU));
}

uint32_t DotSSE2(const int16_t* inPatch, const int8_t* inWeights, int32_t inP) {
  __m128i acc = _mm_setzero_si128();
  int32_t j = 0;
  for (; j + 8 <= inP; j += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPatch + j));
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inWeights + j));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(Widen(w, false), x));
  }
  if (j < inP) {
    int32_t four;
    std::memcpy(&four, inWeights + j, 4);
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPatch + j));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(Widen(_mm_cvtsi32_si128(four), false), x));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(acc));
}
#endif

}  // namespace

bool UsePlainTensorKernels() {
  int plain = gPlain.load(std::memory_order_relaxed);
  if (plain < 0) {
    plain = PlainFromEnvironment();
    gPlain.store(plain, std::memory_order_relaxed);
  }
#if defined(__SSE2__)
  return plain != 0;
#else
  return true;
#endif
}

void SetPlainTensorKernels(bool inPlain) { gPlain.store(inPlain ? 1 : 0, std::memory_order_relaxed); }

void ConvolvePixelFixed(const int16_t* inPatch, const int8_t* inWeights, const int32_t* inBias, int32_t inP,
                        int32_t inOutputs, int32_t inShift, bool inReLU, bool inFourAtOnce, int16_t* outValues,
                        bool inPlain) {
#if defined(__SSE2__)
  if (!inPlain) {
    if (inFourAtOnce) {
      for (int32_t oc = 0; oc < inOutputs; oc += 4)
        FourFixedSSE2(inPatch, inWeights + ptrdiff_t(oc) * inP, inBias + oc, inP, inShift, inReLU, outValues + oc);
    } else {
      for (int32_t oc = 0; oc < inOutputs; ++oc)
        outValues[oc] =
            FinishOne(uint32_t(inBias[oc]) + DotSSE2(inPatch, inWeights + ptrdiff_t(oc) * inP, inP), inShift, inReLU);
    }
    return;
  }
#endif
  (void)inPlain;
  if (inFourAtOnce) {
    for (int32_t oc = 0; oc < inOutputs; oc += 4)
      FourFixedPlain(inPatch, inWeights + ptrdiff_t(oc) * inP, inBias + oc, inP, inShift, inReLU, outValues + oc);
  } else {
    for (int32_t oc = 0; oc < inOutputs; ++oc)
      outValues[oc] =
          FinishOne(uint32_t(inBias[oc]) + DotPlain(inPatch, inWeights + ptrdiff_t(oc) * inP, inP), inShift, inReLU);
  }
}

void ConvolveTwoPixelsFixed(const int16_t* inPatch0, const int16_t* inPatch1, const int16_t* inWideWeights,
                            const int32_t* inBias, int32_t inP, int32_t inOutputs, int32_t inShift, bool inReLU,
                            int16_t* outValues0, int16_t* outValues1) {
#if defined(__SSE2__)
  const __m128i shift = _mm_cvtsi32_si128(inShift);
  for (int32_t oc = 0; oc < inOutputs; oc += 4)
    FourTwoPixelsSSE2(inPatch0, inPatch1, inWideWeights + ptrdiff_t(oc) * inP, inBias + oc, inP, shift, inReLU,
                      outValues0 + oc, outValues1 + oc);
#else
  // Without the vector form the widened weights serve the plain rule.
  for (const auto& [patch, out] : {std::pair{inPatch0, outValues0}, std::pair{inPatch1, outValues1}}) {
    for (int32_t oc = 0; oc < inOutputs; oc += 4) {
      const int16_t* w = inWideWeights + ptrdiff_t(oc) * inP;
      uint32_t acc[4];
      for (int k = 0; k < 4; ++k) acc[k] = uint32_t(inBias[oc + k]);
      for (int32_t jb = 0; jb < inP; jb += 4)
        for (int k = 0; k < 4; ++k)
          for (int m = 0; m < 4; ++m) acc[k] += uint32_t(int32_t(patch[jb + m]) * w[jb * 4 + k * 4 + m]);
      for (int k = 0; k < 4; ++k) {
        int32_t v = int32_t(acc[k]) >> inShift;
        if (inReLU && v < 0) v = 0;
        out[oc + k] = SaturateFour(v);
      }
    }
  }
#endif
}

void ConvolvePixelFloat(const float* inPatch, const float* inWeights, const float* inBias, int32_t inP,
                        int32_t inOutputs, bool inReLU, bool inFourAtOnce, float* outValues) {
  if (inFourAtOnce) {
    for (int32_t oc = 0; oc < inOutputs; oc += 4) {
      const float* w = inWeights + ptrdiff_t(oc) * inP;
      // One partial sum per position within a group of four, added at the end.
      float partial[4][4] = {};
      for (int32_t jb = 0; jb < inP; jb += 4) {
        const float* block = w + jb * 4;
        for (int k = 0; k < 4; ++k)
          for (int m = 0; m < 4; ++m) partial[k][m] += inPatch[jb + m] * block[k * 4 + m];
      }
      for (int k = 0; k < 4; ++k) {
        const float v = inBias[oc + k] + ((partial[k][0] + partial[k][2]) + (partial[k][1] + partial[k][3]));
        outValues[oc + k] = (inReLU && v < 0.0f) ? 0.0f : v;
      }
    }
    return;
  }
  for (int32_t oc = 0; oc < inOutputs; ++oc) {
    const float* w = inWeights + ptrdiff_t(oc) * inP;
    float sum = 0.0f;
    for (int32_t j = 0; j < inP; ++j) sum += inPatch[j] * w[j];
    const float v = inBias[oc] + sum;
    outValues[oc] = (inReLU && v < 0.0f) ? 0.0f : v;
  }
}

void MaxFixed(int16_t* ioValues, const int16_t* inValues, int32_t inCount, bool inPlain) {
  int32_t i = 0;
#if defined(__SSE2__)
  if (!inPlain) {
    for (; i + 8 <= inCount; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ioValues + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inValues + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ioValues + i), _mm_max_epi16(a, b));
    }
  }
#endif
  (void)inPlain;
  for (; i < inCount; ++i) ioValues[i] = std::max(ioValues[i], inValues[i]);
}

void AddFixed(const int16_t* inA, const int16_t* inB, int16_t* outSum, int32_t inCount, bool inReLU, bool inPlain) {
  int32_t i = 0;
#if defined(__SSE2__)
  if (!inPlain) {
    const __m128i low = _mm_set1_epi16(inReLU ? 0 : -32767);
    for (; i + 8 <= inCount; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outSum + i), _mm_max_epi16(_mm_adds_epi16(a, b), low));
    }
  }
#endif
  (void)inPlain;
  for (; i < inCount; ++i) {
    int32_t s = std::clamp<int32_t>(int32_t(inA[i]) + inB[i], -32767, 32767);
    if (inReLU && s < 0) s = 0;
    outSum[i] = int16_t(s);
  }
}

}  // namespace vek
