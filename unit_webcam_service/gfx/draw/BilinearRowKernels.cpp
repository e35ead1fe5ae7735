#include "unit_webcam_service/gfx/draw/BilinearRowKernels.h"

#include "vek/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

void BlendRowBytesPlain(const uint8_t* inA, const uint8_t* inB, int32_t inFrac, uint8_t* outRow, int32_t inBytes) {
  for (int32_t i = 0; i < inBytes; ++i)
    outRow[i] = uint8_t(inA[i] + ((inFrac * (int32_t(inB[i]) - int32_t(inA[i]))) >> 16));
}

namespace {

// Either pixel size: the pair's second pixel kBytes on; a four-byte pixel's last byte is 255.
template <int kBytes>
void ScaleRowAcross(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount, uint8_t* outRow) {
  for (int32_t i = 0; i < inCount; ++i, outRow += kBytes) {
    const uint8_t* p = inSource + inColumns.mPair[i];
    const int32_t weight = inColumns.mWeight[4 * i];
    const bool fromSecond = inColumns.mFromSecond[4 * i] != 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t p0 = p[c], p1 = p[kBytes + c];
      outRow[c] = uint8_t((fromSecond ? p1 : p0) + ((weight * (p1 - p0)) >> 16));
    }
    if constexpr (kBytes == 4) outRow[3] = 255;
  }
}

}  // namespace

void ScaleRowAcross4Plain(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount, uint8_t* outRow) {
  ScaleRowAcross<4>(inSource, inColumns, inCount, outRow);
}

void ScaleRowAcross3Plain(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount, uint8_t* outRow) {
  ScaleRowAcross<3>(inSource, inColumns, inCount, outRow);
}


#if defined(__x86_64__)

// With the weight w = f or f - 65536 as a signed 16-bit lane, the signed high product of w and
// b - a is floor(f (b - a) / 65536), less b - a when f >= 32768; the base makes up the difference.
VEK_AVX2 int32_t BlendRowBytesAVX2(const uint8_t* inA, const uint8_t* inB, int32_t inFrac, uint8_t* outRow,
                          int32_t inBytes) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weight = _mm256_set1_epi16(int16_t(uint16_t(inFrac)));
  const bool fromB = inFrac >= 32768;
  int32_t i = 0;
  for (; i + 32 <= inBytes; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inA + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inB + i));
    // Unpacking and packing both work within 128-bit halves, so the bytes come back in order.
    const __m256i aLow = _mm256_unpacklo_epi8(a, zero), aHigh = _mm256_unpackhi_epi8(a, zero);
    const __m256i bLow = _mm256_unpacklo_epi8(b, zero), bHigh = _mm256_unpackhi_epi8(b, zero);
    const __m256i low = _mm256_add_epi16(fromB ? bLow : aLow, _mm256_mulhi_epi16(_mm256_sub_epi16(bLow, aLow), weight));
    const __m256i high =
        _mm256_add_epi16(fromB ? bHigh : aHigh, _mm256_mulhi_epi16(_mm256_sub_epi16(bHigh, aHigh), weight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + i), _mm256_packus_epi16(low, high));
  }
  return i;
}

namespace {

// Two columns' source pairs (eight bytes each) in one 128-bit half.
VEK_AVX2 inline __m128i TwoPairs(const uint8_t* inSource, const int32_t* inPair) {
  const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inSource + inPair[0]));
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(inSource + inPair[1])));
}

// Four columns as 16-bit lanes, column k in lanes 4k .. 4k + 3.
VEK_AVX2 inline __m256i FourColumns(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inFirst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(TwoPairs(inSource, inColumns.mPair + inFirst)),
                                                TwoPairs(inSource, inColumns.mPair + inFirst + 2), 1);
  // p0 p1 p0' p1' -> p0 p0' p1 p1' in each half, then widened: the first pixels and the second ones.
  const __m256i grouped = _mm256_shuffle_epi32(pairs, 0xD8);
  const __m256i p0 = _mm256_unpacklo_epi8(grouped, zero), p1 = _mm256_unpackhi_epi8(grouped, zero);
  const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns.mWeight + 4 * inFirst));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns.mFromSecond + 4 * inFirst));
  return _mm256_add_epi16(_mm256_blendv_epi8(p0, p1, second), _mm256_mulhi_epi16(_mm256_sub_epi16(p1, p0), weight));
}

}  // namespace

VEK_AVX2 int32_t ScaleRowAcross4AVX2(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inCount,
                            uint8_t* outRow) {
  const __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
  int32_t i = 0;
  for (; i + 8 <= inCount; i += 8) {
    // Packing works within halves: columns 0 1 4 5 | 2 3 6 7, put in order by a quad permute.
    const __m256i packed = _mm256_packus_epi16(FourColumns(inSource, inColumns, i), FourColumns(inSource, inColumns, i + 4));
    const __m256i pixels = _mm256_or_si256(_mm256_permute4x64_epi64(packed, 0xD8), opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + 4 * i), pixels);
  }
  return i;
}

namespace {

// Four three-byte columns as 16-bit lanes, column k in lanes 4k .. 4k + 3 (the fourth lane 0).
VEK_AVX2 inline __m256i FourColumns3(const uint8_t* inSource, const BilinearColumns& inColumns, int32_t inFirst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(TwoPairs(inSource, inColumns.mPair + inFirst)),
                                                TwoPairs(inSource, inColumns.mPair + inFirst + 2), 1);
  // Each 8-byte pair p0 p0 p0 p1 p1 p1 . . -> the first pixels of both columns, then the second ones,
  // each padded to four bytes.
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 8, 9, 10, -1, 3, 4, 5, -1, 11, 12, 13, -1, 0, 1, 2, -1, 8, 9, 10,
                                         -1, 3, 4, 5, -1, 11, 12, 13, -1);
  const __m256i grouped = _mm256_shuffle_epi8(pairs, order);
  const __m256i p0 = _mm256_unpacklo_epi8(grouped, zero), p1 = _mm256_unpackhi_epi8(grouped, zero);
  const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns.mWeight + 4 * inFirst));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns.mFromSecond + 4 * inFirst));
  return _mm256_add_epi16(_mm256_blendv_epi8(p0, p1, second), _mm256_mulhi_epi16(_mm256_sub_epi16(p1, p0), weight));
}

}  // namespace

VEK_AVX2 int32_t ScaleRowAcross3AVX2(const uint8_t* inSource, int32_t inSourceBytes, const BilinearColumns& inColumns,
                                     int32_t inCount, uint8_t* outRow) {
  // Each half's four 4-byte pixels down to 12 bytes.
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                           9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 10 <= inCount && inColumns.mPair[i + 7] + 8 <= inSourceBytes; i += 8) {
    const __m256i packed =
        _mm256_packus_epi16(FourColumns3(inSource, inColumns, i), FourColumns3(inSource, inColumns, i + 4));
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(packed, 0xD8), squeeze);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 3 * i), _mm256_castsi256_si128(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 3 * i + 12), _mm256_extracti128_si256(pixels, 1));
  }
  return i;
}

#endif

}  // namespace vek::gfx
