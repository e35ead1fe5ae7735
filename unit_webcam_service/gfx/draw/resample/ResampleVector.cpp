// AVX2 forms of the 8-bit resampling rules, chosen at run time. Each gives exactly the values of
// the per-entry rules: products and sums that cannot overflow their lanes, the limit to 255 by
// saturating packs, and divisions either by a shift (a power-of-two total) or through a single-
// precision reciprocal whose error is far below the distance to the next integer.
#include "unit_webcam_service/gfx/draw/resample/ResampleVector.h"
#include "vek/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vek::gfx::resample {

namespace {


bool HaveAVX2() { return vek::CpuHasAVX2(); }

using Entry = ResampleTable<int>::Entry;

// Weights the 16-bit lanes of the vector forms can hold.
inline bool WeightsFit(int32_t inW0, int32_t inW1) { return uint32_t(inW0) <= 32767u && uint32_t(inW1) <= 32767u; }

// How a total divides: by a shift, by the reciprocal (totals up to 1024, whose quotients of sums of
// at most 255 * total are within 2^-14 of the true value while any fraction is at least 1 / 1024
// away from the next integer), or not at all here.
struct Divisor {
  int shift = -1;
  bool reciprocal = false;
  float inverse = 0.0f;
  float bias = 0.0f;  // half of 1 / total: keeps exact quotients above their integer
};

inline Divisor MakeDivisor(int32_t inTotal) {
  Divisor d;
  if (inTotal <= 0) return d;
  if ((inTotal & (inTotal - 1)) == 0) {
    d.shift = __builtin_ctz(uint32_t(inTotal));
  } else if (inTotal <= 1024) {
    d.reciprocal = true;
    d.inverse = 1.0f / float(inTotal);
    d.bias = 0.5f / float(inTotal);
  }
  return d;
}

VEK_AVX2 inline __m256i Divide(__m256i inSum, const Divisor& inDivisor) {
  if (inDivisor.shift >= 0) return _mm256_srl_epi32(inSum, _mm_cvtsi32_si128(inDivisor.shift));
  const __m256 q = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(inSum), _mm256_set1_ps(inDivisor.inverse)),
                                 _mm256_set1_ps(inDivisor.bias));
  return _mm256_cvttps_epi32(q);
}

VEK_AVX2 inline __m128i Divide128(__m128i inSum, const Divisor& inDivisor) {
  if (inDivisor.shift >= 0) return _mm_srl_epi32(inSum, _mm_cvtsi32_si128(inDivisor.shift));
  const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(inSum), _mm_set1_ps(inDivisor.inverse)),
                              _mm_set1_ps(inDivisor.bias));
  return _mm_cvttps_epi32(q);
}

// Two samples of four entries at a time: a and b bytes interleaved per entry, multiplied and added
// in 32-bit lanes, shifted, limited to 255. Stops before an entry whose weights do not fit 16 bits.
VEK_AVX2 inline __m256i TwoTapPair(const uint32_t* src, const Entry& e0, const Entry& e1) {
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i pixels =
      _mm_setr_epi32(int(src[e0.index0]), int(src[e0.index1]), int(src[e1.index0]), int(src[e1.index1]));
  const __m256i x = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, interleave));
  // (weight0, weight1) of each entry as a pair of 16-bit values, repeated over its four channels.
  const __m128i w0 = _mm_shuffle_epi32(_mm_packs_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e0.weight0)),
                                                       _mm_setzero_si128()), 0);
  const __m128i w1 = _mm_shuffle_epi32(_mm_packs_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e1.weight0)),
                                                       _mm_setzero_si128()), 0);
  return _mm256_srli_epi32(_mm256_madd_epi16(x, _mm256_setr_m128i(w0, w1)), 8);
}

VEK_AVX2 int TwoTap8888AVX2(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  const uint32_t* src = reinterpret_cast<const uint32_t*>(inSource);
  // Lane 0 holds entries 0 and 2, lane 1 entries 1 and 3 after packing.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  int i = 0;
  for (; i + 4 <= inCount; i += 4) {
    const Entry* e = inEntries + i;
    if (!WeightsFit(e[0].weight0, e[0].weight1) || !WeightsFit(e[1].weight0, e[1].weight1) ||
        !WeightsFit(e[2].weight0, e[2].weight1) || !WeightsFit(e[3].weight0, e[3].weight1))
      break;
    const __m256i r01 = TwoTapPair(src, e[0], e[1]), r23 = TwoTapPair(src, e[2], e[3]);
    const __m256i packed = _mm256_packs_epi32(r01, r23);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(packed, packed), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * i), _mm256_castsi256_si128(bytes));
  }
  return i;
}

// Two samples where an entry's twoTap is set, else a copy of its first sample, four entries at a
// time: a copy is taken as the sample weighed 256 beside itself weighed 0, which gives it exactly.
// Stops before a two-sample entry whose weights do not fit 16 bits.
VEK_AVX2 int TwoTapOrCopy8888AVX2(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  const uint32_t* src = reinterpret_cast<const uint32_t*>(inSource);
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  int i = 0;
  for (; i + 4 <= inCount; i += 4) {
    const Entry* e = inEntries + i;
    alignas(16) uint32_t pixels[8];
    alignas(16) uint32_t weights[4];
    bool fits = true;
    for (int k = 0; k < 4; ++k) {
      const uint32_t a = src[e[k].index0];
      if (e[k].twoTap) {
        fits = fits && WeightsFit(e[k].weight0, e[k].weight1);
        pixels[2 * k] = a;
        pixels[2 * k + 1] = src[e[k].index1];
        weights[k] = (uint32_t(e[k].weight1) << 16) | uint32_t(e[k].weight0);
      } else {
        pixels[2 * k] = pixels[2 * k + 1] = a;
        weights[k] = 256u;
      }
    }
    if (!fits) break;
    // Entries 0-1 in the first register, 2-3 in the second; each entry's weight pair over its channels.
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
    const __m256i w01 = _mm256_setr_m128i(_mm_shuffle_epi32(w, 0x00), _mm_shuffle_epi32(w, 0x55));
    const __m256i w23 = _mm256_setr_m128i(_mm_shuffle_epi32(w, 0xAA), _mm_shuffle_epi32(w, 0xFF));
    const __m256i x01 = _mm256_cvtepu8_epi16(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(pixels)), interleave));
    const __m256i x23 = _mm256_cvtepu8_epi16(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(pixels + 4)), interleave));
    const __m256i r01 = _mm256_srli_epi32(_mm256_madd_epi16(x01, w01), 8);
    const __m256i r23 = _mm256_srli_epi32(_mm256_madd_epi16(x23, w23), 8);
    const __m256i packed = _mm256_packs_epi32(r01, r23);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(packed, packed), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * i), _mm256_castsi256_si128(bytes));
  }
  return i;
}

// The same for three-channel pixels: each pixel is read as four bytes (its own three and the next
// pixel's first, whose result is dropped), so entries run only while their second sample is not the
// row's last pixel; the last entry's second sample is the highest index of the row, and entries
// ascend.
VEK_AVX2 inline uint32_t Load888(const uint8_t* inSource, int32_t inIndex) {
  uint32_t value;
  std::memcpy(&value, inSource + 3 * size_t(inIndex), 4);
  return value;
}

VEK_AVX2 inline __m256i TwoTapPair888(const uint8_t* src, const Entry& e0, const Entry& e1) {
  const uint32_t pixels[4] = {Load888(src, e0.index0), Load888(src, e0.index1), Load888(src, e1.index0),
                              Load888(src, e1.index1)};
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i x =
      _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), interleave));
  const __m128i w0 = _mm_shuffle_epi32(_mm_packs_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e0.weight0)),
                                                       _mm_setzero_si128()), 0);
  const __m128i w1 = _mm_shuffle_epi32(_mm_packs_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e1.weight0)),
                                                       _mm_setzero_si128()), 0);
  return _mm256_srli_epi32(_mm256_madd_epi16(x, _mm256_setr_m128i(w0, w1)), 8);
}

VEK_AVX2 int TwoTap888AVX2(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  if (inCount <= 0) return 0;
  const int32_t last = std::max(inEntries[inCount - 1].index0, inEntries[inCount - 1].index1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  // Drops the fourth byte of each of the four pixels.
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  for (; i + 4 <= inCount; i += 4) {
    const Entry* e = inEntries + i;
    if (std::max(e[3].index0, e[3].index1) >= last || !WeightsFit(e[0].weight0, e[0].weight1) ||
        !WeightsFit(e[1].weight0, e[1].weight1) || !WeightsFit(e[2].weight0, e[2].weight1) ||
        !WeightsFit(e[3].weight0, e[3].weight1))
      break;
    const __m256i r01 = TwoTapPair888(inSource, e[0], e[1]), r23 = TwoTapPair888(inSource, e[2], e[3]);
    const __m256i packed = _mm256_packs_epi32(r01, r23);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(packed, packed), order);
    const __m128i rgb = _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), squeeze);
    uint8_t* out = outRow + 3 * size_t(i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rgb);
    const uint32_t tail = uint32_t(_mm_extract_epi32(rgb, 2));
    std::memcpy(out + 8, &tail, 4);
  }
  return i;
}

VEK_AVX2 int HalvingRun8888(uint32_t* out, const uint32_t* src, const Entry* inEntries, int inCount, int inLimit);

// (w0 a + w1 b) >> 8 of one entry's two pixels, limited to 255.
VEK_AVX2 inline uint32_t TwoTap8888(const uint32_t* src, const Entry& e) {
  const __m128i ab = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src[e.index0])), _mm_cvtsi32_si128(int(src[e.index1])));
  __m128i q = _mm_srli_epi32(_mm_madd_epi16(_mm_cvtepu8_epi16(ab),
                                            _mm_set1_epi32(int(uint32_t(e.weight0) | uint32_t(e.weight1) << 16))),
                             8);
  q = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
  return uint32_t(_mm_cvtsi128_si32(q));
}

// The area mean of one entry: w0 a + w1 b + 256 x (the middle pixels), divided by the total.
VEK_AVX2 inline uint32_t AreaMean8888(const uint32_t* src, const Entry& e, const Divisor& inDivisor) {
  const __m128i ab = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(src[e.index0])), _mm_cvtsi32_si128(int(src[e.index1])));
  __m128i sum = _mm_madd_epi16(_mm_cvtepu8_epi16(ab),
                               _mm_set1_epi32(int(uint32_t(e.weight0) | uint32_t(e.weight1) << 16)));
  __m128i middle = _mm_setzero_si128();
  const uint32_t* m = src + e.index0 + 1;
  for (int j = 0; j < e.middleCount; ++j) middle = _mm_add_epi32(middle, _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(m[j]))));
  sum = _mm_add_epi32(sum, _mm_slli_epi32(middle, 8));
  __m128i q = Divide128(sum, inDivisor);
  q = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
  return uint32_t(_mm_cvtsi128_si32(q));
}

// The area mean of one entry at a time; entries whose total has no vector division stop the run.
VEK_AVX2 int Area8888AVX2(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  const uint32_t* src = reinterpret_cast<const uint32_t*>(inSource);
  uint32_t* out = reinterpret_cast<uint32_t*>(outRow);
  const int limit = inCount > 0 ? inEntries[inCount - 1].index1 : 0;
  int32_t lastTotal = -1;
  Divisor divisor;
  int i = 0;
  for (; i < inCount; ++i) {
    if ((i & 7) == 0) {
      i += HalvingRun8888(out + i, src, inEntries + i, inCount - i, limit);
      if (i >= inCount) break;
    }
    const Entry& e = inEntries[i];
    const int32_t total = e.weight0 + e.weight1 + 256 * e.middleCount;
    if (total != lastTotal) {
      divisor = MakeDivisor(total);
      lastTotal = total;
    }
    if (divisor.shift < 0 && !divisor.reciprocal) break;
    if (!WeightsFit(e.weight0, e.weight1) || uint32_t(e.middleCount) > 4096u) break;
    out[i] = AreaMean8888(src, e, divisor);
  }
  return i;
}

// Tables that mix adjacent pairs with entries spanning middle samples (shrinks by less than two):
// one entry at a time, the pairs by their shifted sum, copies as they are, the others by the area
// mean.
VEK_AVX2 int Mixed8888AVX2(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  const uint32_t* src = reinterpret_cast<const uint32_t*>(inSource);
  uint32_t* out = reinterpret_cast<uint32_t*>(outRow);
  int32_t lastTotal = -1;
  Divisor divisor;
  int i = 0;
  for (; i < inCount; ++i) {
    const Entry& e = inEntries[i];
    if (!WeightsFit(e.weight0, e.weight1)) break;
    if (e.middleCount == 0) {
      out[i] = e.twoTap ? TwoTap8888(src, e) : src[e.index0];
      continue;
    }
    const int32_t total = e.weight0 + e.weight1 + 256 * e.middleCount;
    if (total != lastTotal) {
      divisor = MakeDivisor(total);
      lastTotal = total;
    }
    if ((divisor.shift < 0 && !divisor.reciprocal) || uint32_t(e.middleCount) > 4096u) break;
    out[i] = AreaMean8888(src, e, divisor);
  }
  return i;
}

VEK_AVX2 int BlendElements8AVX2(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1,
                                int32_t inW0, int32_t inW1) {
  const __m256i w0 = _mm256_set1_epi16(int16_t(inW0)), w1 = _mm256_set1_epi16(int16_t(inW1));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= inCount; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow1 + i));
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), w0),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), w1)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), w0),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), w1)),
                                         8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

// Elements combined from two rows and middle rows: (r0, r1) pairs multiplied and added in 32-bit
// lanes, the middle rows summed in 16-bit lanes (at most 257 of them) and added times 256.
VEK_AVX2 int BlendElementsMiddle8AVX2(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1,
                                      const uint8_t* const* inMiddleRows, int32_t inW0, int32_t inW1,
                                      int inMiddleCount, const Divisor& inDivisor) {
  const __m256i weights = _mm256_set1_epi32(int(uint32_t(inW0) | uint32_t(inW1) << 16));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= inCount; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow1 + i));
    const __m256i abLo = _mm256_unpacklo_epi8(a, b), abHi = _mm256_unpackhi_epi8(a, b);
    // Elements 0-3, 4-7, 8-11 and 12-15 of each 16-element half.
    __m256i sum[4] = {_mm256_madd_epi16(_mm256_unpacklo_epi8(abLo, zero), weights),
                      _mm256_madd_epi16(_mm256_unpackhi_epi8(abLo, zero), weights),
                      _mm256_madd_epi16(_mm256_unpacklo_epi8(abHi, zero), weights),
                      _mm256_madd_epi16(_mm256_unpackhi_epi8(abHi, zero), weights)};
    __m256i middleLo = zero, middleHi = zero;
    for (int j = 0; j < inMiddleCount; ++j) {
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inMiddleRows[j] + i));
      middleLo = _mm256_add_epi16(middleLo, _mm256_unpacklo_epi8(m, zero));
      middleHi = _mm256_add_epi16(middleHi, _mm256_unpackhi_epi8(m, zero));
    }
    sum[0] = _mm256_add_epi32(sum[0], _mm256_slli_epi32(_mm256_unpacklo_epi16(middleLo, zero), 8));
    sum[1] = _mm256_add_epi32(sum[1], _mm256_slli_epi32(_mm256_unpackhi_epi16(middleLo, zero), 8));
    sum[2] = _mm256_add_epi32(sum[2], _mm256_slli_epi32(_mm256_unpacklo_epi16(middleHi, zero), 8));
    sum[3] = _mm256_add_epi32(sum[3], _mm256_slli_epi32(_mm256_unpackhi_epi16(middleHi, zero), 8));
    const __m256i q01 = _mm256_packs_epi32(Divide(sum[0], inDivisor), Divide(sum[1], inDivisor));
    const __m256i q23 = _mm256_packs_epi32(Divide(sum[2], inDivisor), Divide(sum[3], inDivisor));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i), _mm256_packus_epi16(q01, q23));
  }
  return i;
}

// Runs of halving entries (index1 = index0 + 2, one middle sample, each entry starting where the
// previous ended, equal weights), eight entries at a time from contiguous pixels. Reads no pixel
// beyond inLimit, the highest index the entries name.
VEK_AVX2 int HalvingRun8888(uint32_t* out, const uint32_t* src, const Entry* inEntries, int inCount, int inLimit) {
  // Per 128-bit lane of four pixels p0..p3 (loaded from the entry's first index): (p0, p2) channel pairs as 16-bit values, and p1's
  // channels times 256 as 32-bit values.
  const __m256i pairMask = _mm256_setr_epi8(0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1,
                                            0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1);
  const __m256i middleMask = _mm256_setr_epi8(-1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1,
                                              -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1);
  int i = 0;
  while (i + 8 <= inCount) {
    const Entry& first = inEntries[i];
    // The last pair of entries loads pixels up to index0 + 17.
    bool run = first.index0 + 17 <= inLimit && first.middleCount == 1;
    for (int j = 0; run && j < 8; ++j) {
      const Entry& e = inEntries[i + j];
      run = e.index0 == first.index0 + 2 * j && e.index1 == e.index0 + 2 && e.middleCount == 1 &&
            e.weight0 == first.weight0 && e.weight1 == first.weight1;
    }
    if (!run) break;
    const Divisor divisor = MakeDivisor(first.weight0 + first.weight1 + 256);
    if (divisor.shift < 0 && !divisor.reciprocal) break;
    const __m256i weights = _mm256_set1_epi32(int(uint32_t(first.weight0) | uint32_t(first.weight1) << 16));
    const uint32_t* p = src + first.index0;
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
      // Entries 2k and 2k + 1 read pixels 4k .. 4k + 2 and 4k + 2 .. 4k + 4.
      const __m256i pixels = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k + 2)), 1);
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pixels, pairMask), weights),
                                           _mm256_shuffle_epi8(pixels, middleMask));
      q[k] = Divide(sum, divisor);
    }
    // q[k] holds entries 2k (low lane) and 2k + 1 (high lane).
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    // Lane 0: entries 0, 2, 4, 6; lane 1: entries 1, 3, 5, 7 (one pixel per 32-bit group).
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(packed, order));
    i += 8;
  }
  return i;
}

// The truncated mean of two bytes without widening: common bits plus half the differing ones.
VEK_AVX2 inline __m256i FloorAverage(__m256i a, __m256i b) {
  return _mm256_add_epi8(_mm256_and_si256(a, b),
                         _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(a, b), 1), _mm256_set1_epi8(0x7F)));
}

VEK_AVX2 int Halve8888AVX2(uint8_t* outRow, const uint8_t* inSource, int inCount) {
  int i = 0;
  for (; i + 8 <= inCount; i += 8) {
    const __m256 p0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSource + 8 * i)));
    const __m256 p1 =
        _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSource + 8 * i + 32)));
    // Pixels (0, 2, 8, 10 | 4, 6, 12, 14) and (1, 3, 9, 11 | 5, 7, 13, 15).
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i mean = _mm256_permute4x64_epi64(FloorAverage(even, odd), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + 4 * i), mean);
  }
  return i;
}

// 32 grey means at a time: each 16-bit lane holds a pair, whose two bytes are added and halved.
VEK_AVX2 int Halve8AVX2(uint8_t* outRow, const uint8_t* inSource, int inCount) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int i = 0;
  for (; i + 32 <= inCount; i += 32) {
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSource + 2 * i));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSource + 2 * i + 32));
    const __m256i m0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(p0, low), _mm256_srli_epi16(p0, 8)), 1);
    const __m256i m1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(p1, low), _mm256_srli_epi16(p1, 8)), 1);
    // Packing leaves the quarters in the order 0 2 1 3.
    const __m256i mean = _mm256_permute4x64_epi64(_mm256_packus_epi16(m0, m1), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i), mean);
  }
  return i;
}

VEK_AVX2 int HalveElements8AVX2(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inMiddle) {
  int i = 0;
  for (; i + 32 <= inCount; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow0 + i));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inMiddle + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i), FloorAverage(a, m));
  }
  return i;
}

// Two entries of a four-tap group (one per 128-bit lane), each reading its four samples with one
// load: the (0, 1) and (2, 3) channel pairs multiplied by the doubled weights and added in 32-bit
// lanes give 2 s, and floor(s / divisor) is the truncated single-precision product
// (2 s + 1) x (1 / (2 divisor)), which the plan keeps far enough from the next integer.
VEK_AVX2 inline __m256i FourTapPair(const uint32_t* src, const ResampleRowPlan::Group& g, int k, __m256i inPairs01,
                                    __m256i inPairs23, __m256i inOne) {
  const __m256i pixels = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + g.start[2 * k]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + g.start[2 * k + 1])), 1);
  const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.weights01[k]));
  const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.weights23[k]));
  const __m256i twice = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pixels, inPairs01), w01),
                                         _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, inPairs23), w23));
  const __m256 odd = _mm256_cvtepi32_ps(_mm256_or_si256(twice, inOne));
  return _mm256_cvttps_epi32(_mm256_mul_ps(odd, _mm256_loadu_ps(g.halfInverse[k])));
}

// Whole groups of a four-tap plan, eight entries at a time; the packs limit the results to 255.
VEK_AVX2 int FourTap8888AVX2(uint8_t* outRow, const uint8_t* inSource, const ResampleRowPlan& inPlan) {
  const uint32_t* src = reinterpret_cast<const uint32_t*>(inSource);
  const __m256i pairs01 = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                           0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i pairs23 = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,
                                           8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  const __m256i one = _mm256_set1_epi32(1);
  // Lane 0 holds entries 0, 2, 4, 6 and lane 1 entries 1, 3, 5, 7 after packing.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t* out = reinterpret_cast<uint32_t*>(outRow);
  for (const ResampleRowPlan::Group& g : inPlan.groups) {
    const __m256i q0 = FourTapPair(src, g, 0, pairs01, pairs23, one);
    const __m256i q1 = FourTapPair(src, g, 1, pairs01, pairs23, one);
    const __m256i q2 = FourTapPair(src, g, 2, pairs01, pairs23, one);
    const __m256i q3 = FourTapPair(src, g, 3, pairs01, pairs23, one);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(packed, order));
    out += 8;
  }
  return 8 * int(inPlan.groups.size());
}

}  // namespace

ResampleRowPlan PrepareFourTap8888(const ResampleTable<int>& inTable) {
  ResampleRowPlan plan;
  const auto& entries = inTable.entries;
  const int count = int(entries.size());
  if (!HaveAVX2() || inTable.kind == ResampleKind_Nearest || inTable.maxMiddleCount == 0 || count < 8) return plan;
  // Every load of four samples stays within the samples the table names.
  int32_t limit = 0;
  for (const auto& e : entries) {
    if (e.index0 < 0 || e.index1 < 0) return plan;
    limit = std::max(limit, std::max(e.index0, e.index1));
  }
  if (limit < 3) return plan;

  plan.groups.resize(size_t(count / 8));
  for (int i = 0; i < 8 * int(plan.groups.size()); ++i) {
    const auto& e = entries[size_t(i)];
    // The weights of the rule ResampleEntries applies to this entry (the area kernel for every entry
    // of a mostly-middle table; else the area mean, two samples or a copy), and its divisor.
    const int32_t first = std::min(e.index0, limit - 3);
    int32_t w[4] = {};
    int32_t divisor = 256;
    const bool area = inTable.mostlyMiddle || e.middleCount != 0;
    const int32_t areaTotal = e.weight0 + e.weight1 + 256 * e.middleCount;
    if (area && areaTotal > 0) {
      if (e.index1 < e.index0 || e.index1 - first > 3 || e.middleCount != e.index1 - e.index0 - (e.index1 > e.index0))
        return ResampleRowPlan();
      w[e.index0 - first] += e.weight0;
      for (int j = 1; j <= e.middleCount; ++j) w[e.index0 + j - first] += 256;
      w[e.index1 - first] += e.weight1;
      divisor = areaTotal;
    } else if (!area && e.twoTap) {
      if (e.index1 < e.index0 || e.index1 - first > 3) return ResampleRowPlan();
      w[e.index0 - first] += e.weight0;
      w[e.index1 - first] += e.weight1;
    } else {
      // A copy, or an area entry without weight, which gives its first sample.
      w[e.index0 - first] = 256;
    }
    // Weights for 16-bit lanes, and sums small enough that the single-precision quotient cannot
    // cross an integer: with s <= 255 x (the weight total) the quotient is at most about
    // 255 x total / divisor, whose relative error 2^-23 must stay below 1 / (2 divisor).
    int32_t total = 0;
    for (int32_t v : w) {
      if (v < 0 || v > 2048) return ResampleRowPlan();
      total += v;
    }
    if (divisor < 1 || divisor > 2048 || 510 * total + 1 >= (1 << 22)) return ResampleRowPlan();

    ResampleRowPlan::Group& g = plan.groups[size_t(i / 8)];
    const int slot = i % 8, pair = slot / 2, lane = slot % 2;
    g.start[slot] = first;
    for (int c = 0; c < 4; ++c) {
      g.weights01[pair][4 * lane + c] = int32_t(uint32_t(2 * w[0]) | uint32_t(2 * w[1]) << 16);
      g.weights23[pair][4 * lane + c] = int32_t(uint32_t(2 * w[2]) | uint32_t(2 * w[3]) << 16);
      g.halfInverse[pair][4 * lane + c] = 1.0f / float(2 * divisor);
    }
  }
  return plan;
}

int FourTap8888(uint8_t* outRow, const uint8_t* inSource, const ResampleRowPlan& inPlan) {
  return HaveAVX2() ? FourTap8888AVX2(outRow, inSource, inPlan) : 0;
}

int HalvingPrefix(const ResampleTable<int>& inTable) {
  if (inTable.kind == ResampleKind_Nearest || inTable.maxMiddleCount == 0) return 0;
  const auto& entries = inTable.entries;
  const int count = int(entries.size());
  int n = 0;
  for (; n < count; ++n) {
    const auto& e = entries[size_t(n)];
    if (e.index0 != entries[0].index0 + 2 * n || e.index1 != e.index0 + 2 || e.middleCount != 1 || e.weight0 != 256 ||
        e.weight1 != 0)
      break;
  }
  return n;
}

void Halve8888(uint8_t* outRow, const uint8_t* inSource, int inCount) {
  // (256 a + 256 m + 0 b) / 512 is (a + m) / 2, truncated.
  int i = HaveAVX2() ? Halve8888AVX2(outRow, inSource, inCount) : 0;
  for (; i < inCount; ++i)
    for (int c = 0; c < 4; ++c) outRow[4 * i + c] = uint8_t((inSource[8 * i + c] + inSource[8 * i + 4 + c]) >> 1);
}

void Halve8(uint8_t* outRow, const uint8_t* inSource, int inCount) {
  int i = HaveAVX2() ? Halve8AVX2(outRow, inSource, inCount) : 0;
  for (; i < inCount; ++i) outRow[i] = uint8_t((inSource[2 * i] + inSource[2 * i + 1]) >> 1);
}

int TwoTapVector8888(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  return HaveAVX2() ? TwoTap8888AVX2(outRow, inSource, inEntries, inCount) : 0;
}

int TwoTapOrCopyVector8888(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  return HaveAVX2() ? TwoTapOrCopy8888AVX2(outRow, inSource, inEntries, inCount) : 0;
}

int TwoTapVector888(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  return HaveAVX2() ? TwoTap888AVX2(outRow, inSource, inEntries, inCount) : 0;
}

int AreaVector8888(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  return HaveAVX2() ? Area8888AVX2(outRow, inSource, inEntries, inCount) : 0;
}

int MixedVector8888(uint8_t* outRow, const uint8_t* inSource, const Entry* inEntries, int inCount) {
  return HaveAVX2() ? Mixed8888AVX2(outRow, inSource, inEntries, inCount) : 0;
}

int BlendElementsVector8(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1, int32_t inWeight0,
                         int32_t inWeight1) {
  // 16-bit lanes hold w0 a + w1 b while both weights are at most 256 and sum to at most 257.
  if (!HaveAVX2() || uint32_t(inWeight0) > 256u || uint32_t(inWeight1) > 256u || inWeight0 + inWeight1 > 257) return 0;
  return BlendElements8AVX2(outRow, inCount, inRow0, inRow1, inWeight0, inWeight1);
}

int BlendElementsMiddleVector8(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1,
                               const uint8_t* const* inMiddleRows, int32_t inWeight0, int32_t inWeight1,
                               int inMiddleCount) {
  if (!HaveAVX2() || !WeightsFit(inWeight0, inWeight1) || inMiddleCount < 0 || inMiddleCount > 257) return 0;
  // An exact halving: (256 r0 + 256 m + 0 r1) / 512 is the truncated mean of r0 and m.
  if (inMiddleCount == 1 && inWeight0 == 256 && inWeight1 == 0)
    return HalveElements8AVX2(outRow, inCount, inRow0, inMiddleRows[0]);
  const Divisor divisor = MakeDivisor(inWeight0 + inWeight1 + 256 * inMiddleCount);
  if (divisor.shift < 0 && !divisor.reciprocal) return 0;
  return BlendElementsMiddle8AVX2(outRow, inCount, inRow0, inRow1, inMiddleRows, inWeight0, inWeight1, inMiddleCount,
                                  divisor);
}

}  // namespace vek::gfx::resample
