#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "vek/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VEK_ROW_KERNELS_X86 1
#include <immintrin.h>
#endif

namespace vek::gfx::rowops {

#if VEK_ROW_KERNELS_X86

namespace {

// The kernels use SSSE3 byte shuffles (AVX2 for YUV); the baseline of the build is SSE2, so each is
// compiled for its own instruction set and chosen at run time.
const bool kHaveSSSE3 = vek::CpuHasSSSE3();
const bool kHaveAVX2 = vek::CpuHasAVX2();


VEK_SSSE3 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
VEK_SSSE3 inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

VEK_SSSE3 int ShuffleRow4To3Impl(const uint8_t* s, uint8_t* d, int n, bool swap) {
  const __m128i m = swap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                         : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 64, d += 48) {
    const __m128i a = _mm_shuffle_epi8(Load(s), m), b = _mm_shuffle_epi8(Load(s + 16), m);
    const __m128i c = _mm_shuffle_epi8(Load(s + 32), m), e = _mm_shuffle_epi8(Load(s + 48), m);
    Store(d, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    Store(d + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    Store(d + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
  }
  return i;
}

VEK_SSSE3 int ShuffleRow3To4Impl(const uint8_t* s, uint8_t* d, int n, bool swap) {
  const __m128i m = swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                         : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 48, d += 64) {
    const __m128i a = Load(s), b = Load(s + 16), c = Load(s + 32);
    Store(d, _mm_or_si128(_mm_shuffle_epi8(a, m), opaque));
    Store(d + 16, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), m), opaque));
    Store(d + 32, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), m), opaque));
    Store(d + 48, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), m), opaque));
  }
  return i;
}

VEK_SSSE3 int SwapRow4Impl(const uint8_t* s, uint8_t* d, int n) {
  const __m128i m = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 16, d += 16) Store(d, _mm_shuffle_epi8(Load(s), m));
  return i;
}

// Sixteen pixels a step as three vectors: each output vector is its own input's bytes turned
// pixel by pixel, plus the one or two bytes of pixels that straddle a vector's edge.
VEK_SSSE3 int SwapRow3Impl(const uint8_t* s, uint8_t* d, int n) {
  const __m128i m0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
  const __m128i m0b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
  const __m128i m1 = _mm_setr_epi8(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
  const __m128i m1a = _mm_setr_epi8(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i m1c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
  const __m128i m2 = _mm_setr_epi8(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
  const __m128i m2b = _mm_setr_epi8(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 48, d += 48) {
    const __m128i a = Load(s), b = Load(s + 16), c = Load(s + 32);
    Store(d, _mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m0b)));
    Store(d + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, m1), _mm_shuffle_epi8(a, m1a)),
                               _mm_shuffle_epi8(c, m1c)));
    Store(d + 32, _mm_or_si128(_mm_shuffle_epi8(c, m2), _mm_shuffle_epi8(b, m2b)));
  }
  return i;
}

VEK_SSSE3 int PackRow565Impl(const uint8_t* s, uint16_t* d, int n, bool redFirst) {
  // Bring each pixel to B, G, R, A order, then the word is a few shifts of the 32-bit pixel.
  const __m128i order = redFirst ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                                 : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0), blue = _mm_set1_epi32(0x001F);
  auto pack4 = [&](__m128i p) VEK_SSSE3 {
    p = _mm_shuffle_epi8(p, order);
    const __m128i w = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), red),
                                                _mm_and_si128(_mm_srli_epi32(p, 5), green)),
                                   _mm_and_si128(_mm_srli_epi32(p, 3), blue));
    return _mm_shuffle_epi8(w, low16);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 8)
    Store(reinterpret_cast<uint8_t*>(d), _mm_unpacklo_epi64(pack4(Load(s)), pack4(Load(s + 16))));
  return i;
}

// Eight pixels per step, each in its own 32-bit lane: the 16-bit pairs (first, third) and (second,
// fourth) channel weigh with one multiply-add each, so no channel needs gathering. The offsets are
// folded into the sums before the shift, which is exact for a floor division by 256.
VEK_AVX2 int YUVRowFrom4AVX2(const uint8_t* s, uint8_t* d, int n, bool redFirst) {
  const int r0 = redFirst ? 1 : 0;  // which of the first and third channel is red
  auto pair = [r0](int red, int blue) VEK_AVX2 {
    return r0 ? _mm256_set1_epi32(int32_t(uint32_t(uint16_t(red)) | uint32_t(uint16_t(blue)) << 16))
              : _mm256_set1_epi32(int32_t(uint32_t(uint16_t(blue)) | uint32_t(uint16_t(red)) << 16));
  };
  const __m256i yRB = pair(66, 25), uRB = pair(-38, 112), vRB = pair(112, -18);
  const __m256i yG = _mm256_set1_epi32(129), uG = _mm256_set1_epi32(-74 & 0xFFFF), vG = _mm256_set1_epi32(-94 & 0xFFFF);
  const __m256i yAdd = _mm256_set1_epi32(128 + 16 * 256), uvAdd = _mm256_set1_epi32(128 + 128 * 256);
  const __m256i bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i uMask = _mm256_set1_epi32(0xFF00), vMask = _mm256_set1_epi32(0xFF0000);
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 24) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i rb = _mm256_and_si256(p, bytes), ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), bytes);
    const __m256i y = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, yRB), _mm256_madd_epi16(ga, yG)), yAdd);
    const __m256i u = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, uRB), _mm256_madd_epi16(ga, uG)), uvAdd);
    const __m256i v = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, vRB), _mm256_madd_epi16(ga, vG)), uvAdd);
    const __m256i yuv = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(y, 8), _mm256_and_si256(u, uMask)),
                                        _mm256_and_si256(_mm256_slli_epi32(v, 8), vMask));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(yuv, compact), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
  }
  return i;
}

// floor(x / 255) for 0 <= x <= 65025, in 16-bit lanes.
VEK_AVX2 inline __m256i Div255(__m256i x) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
}

// Eight pixels per step in 16-bit lanes; every product fits 16 bits and every quotient is exact.
VEK_AVX2 int BlendRow8888AVX2(const uint8_t* s, uint8_t* d, int n, bool swap, bool premultiplied) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  const __m256i order = swap ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                                2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                             : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Each pixel's alpha word spread over its four words.
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
  auto half = [&](__m256i s16, __m256i d16) VEK_AVX2 {
    const __m256i a = _mm256_shuffle_epi8(s16, spread);
    const __m256i kept = Div255(_mm256_mullo_epi16(d16, _mm256_sub_epi16(full, a)));
    // The source's alpha channel is the weight itself, so straight alpha blends it like a colour.
    const __m256i term = premultiplied ? s16 : Div255(_mm256_mullo_epi16(s16, a));
    return _mm256_add_epi16(kept, term);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 32) {
    const __m256i src = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), order);
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i lo = half(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero));
    const __m256i hi = half(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero));
    __m256i out = _mm256_packus_epi16(lo, hi);  // saturates the premultiplied sums at 255
    if (premultiplied) out = _mm256_blendv_epi8(out, dst, alphaBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  }
  return i;
}

// Four pixels per step, each channel in a double as the rule has it. A block whose source holds NaN
// or values beyond 2048 in size is left to the per-pixel rule (the terms could then leave the range
// in which their sum is exact in 32 bits).
VEK_AVX2 int BlendRowFloatOver8888AVX2(const float* s, uint8_t* d, int n, bool swap) {
  const __m256d sd = _mm256_set1_pd(255.0), k8 = _mm256_set1_pd(0.00392156862745098), one = _mm256_set1_pd(1.0);
  const __m256 limit = _mm256_set1_ps(2048.0f), signMask = _mm256_set1_ps(-0.0f);
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 16, d += 16) {
    const __m256 first = _mm256_loadu_ps(s), second = _mm256_loadu_ps(s + 8);
    const __m256 tame = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(signMask, first), limit, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_andnot_ps(signMask, second), limit, _CMP_LT_OQ));
    if (_mm256_movemask_ps(tame) != 0xFF) break;
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128 pixels[4] = {_mm256_castps256_ps128(first), _mm256_extractf128_ps(first, 1),
                              _mm256_castps256_ps128(second), _mm256_extractf128_ps(second, 1)};
    __m128i sums[4];
    for (int p = 0; p < 4; ++p) {
      __m256d colour = _mm256_cvtps_pd(pixels[p]);  // R, G, B, A
      const __m256d a = _mm256_permute4x64_pd(colour, 0xFF);
      if (swap) colour = _mm256_permute4x64_pd(colour, _MM_SHUFFLE(3, 0, 1, 2));  // to B, G, R, A
      const __m128i bytes = p == 0 ? old : p == 1 ? _mm_srli_si128(old, 4) : p == 2 ? _mm_srli_si128(old, 8)
                                                                                  : _mm_srli_si128(old, 12);
      const __m256d oldD = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
      const __m256d term = _mm256_mul_pd(_mm256_mul_pd(colour, a), sd);
      const __m256d kept = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(oldD, _mm256_sub_pd(one, a)), k8), sd);
      sums[p] = _mm_add_epi32(_mm256_cvttpd_epi32(term), _mm256_cvttpd_epi32(kept));
    }
    // Clamped to 0..255 by the saturating packs.
    const __m128i out = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  return i;
}

// SSE2 is the baseline of the build: no choice at run time.
template <int ElementSize>
int SaturateRowSSE2(const uint8_t* s, uint8_t* d, int n, bool subtract) {
  constexpr int step = 16 / ElementSize;
  int i = 0;
  for (; i + step <= n; i += step, s += 16, d += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i r;
    if constexpr (ElementSize == 1) r = subtract ? _mm_subs_epu8(a, b) : _mm_adds_epu8(a, b);
    else r = subtract ? _mm_subs_epu16(a, b) : _mm_adds_epu16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), r);
  }
  return i;
}

// floor(x / 255) for 0 <= x <= 65025 in 16-bit lanes: (x + 1 + (x >> 8)) >> 8, exact over that range.
inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

int ScaleRow8888SSE2(const uint8_t* s, uint8_t* d, int n, bool erase) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i alphaBytes = _mm_set1_epi32(int32_t(0xFF000000u));
  // Two pixels per half: spread the factor (lane 1, or lane 3 for the alpha) over each pixel's lanes.
  auto scale = [&](__m128i src, __m128i dst) {
    __m128i f = erase ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF)
                      : _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0x55), 0x55);
    if (erase) f = _mm_sub_epi16(full, f);
    return Div255(_mm_mullo_epi16(dst, f));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 16, d += 16) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i lo = scale(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    const __m128i hi = scale(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    const __m128i out = _mm_or_si128(_mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi)), _mm_and_si128(alphaBytes, dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  return i;
}

VEK_AVX2 int ScaleRow8888AVX2(const uint8_t* s, uint8_t* d, int n, bool erase) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  const __m256i alphaBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
  auto scale = [&](__m256i src, __m256i dst) VEK_AVX2 {
    __m256i f = erase ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0xFF), 0xFF)
                      : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0x55), 0x55);
    if (erase) f = _mm256_sub_epi16(full, f);
    return Div255(_mm256_mullo_epi16(dst, f));
  };
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 32) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    // Unpacking and packing stay within each 128-bit lane, so the pixels keep their places.
    const __m256i lo = scale(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero));
    const __m256i hi = scale(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero));
    const __m256i out = _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), dst, alphaBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  }
  return i;
}

// Two 16-byte loads as the low and high lane.
VEK_AVX2 inline __m256i LoadLanes(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Thirty-two pixels per step. Three-byte pixels: each 128-bit lane gathers the green of sixteen
// pixels from its own 48 bytes. Four-byte pixels: the green moves to the low byte of each 32-bit
// lane, two packs narrow it, and the packs' lane order is undone by one permute.
VEK_AVX2 int GreenRowAVX2(const uint8_t* s, uint8_t* d, int n, bool four) {
  int i = 0;
  if (!four) {
    const __m256i ma = _mm256_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                        1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i mb = _mm256_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1,  //
                                        -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m256i mc = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14,  //
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    for (; i + 32 <= n; i += 32, s += 96, d += 32) {
      const __m256i a = _mm256_shuffle_epi8(LoadLanes(s, s + 48), ma);
      const __m256i b = _mm256_shuffle_epi8(LoadLanes(s + 16, s + 64), mb);
      const __m256i c = _mm256_shuffle_epi8(LoadLanes(s + 32, s + 80), mc);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_or_si256(a, b), c));
    }
    return i;
  }
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const auto green = [low](const uint8_t* p) VEK_AVX2 {
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 8), low);
  };
  for (; i + 32 <= n; i += 32, s += 128, d += 32) {
    const __m256i g01 = _mm256_packus_epi32(green(s), green(s + 32));
    const __m256i g23 = _mm256_packus_epi32(green(s + 64), green(s + 96));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(g01, g23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), packed);
  }
  return i;
}

int SaturateSwappedRow8888SSE2(const uint8_t* s, uint8_t* d, int n, bool subtract) {
  const __m128i zero = _mm_setzero_si128();
  auto swap = [](__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 16, d += 16) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i src = _mm_packus_epi16(swap(_mm_unpacklo_epi8(raw, zero)), swap(_mm_unpackhi_epi8(raw, zero)));
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), subtract ? _mm_subs_epu8(dst, src) : _mm_adds_epu8(dst, src));
  }
  return i;
}

}  // namespace

int ScaleRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inErase) {
  return kHaveAVX2 ? ScaleRow8888AVX2(inSrc, ioDst, inCount, inErase) : ScaleRow8888SSE2(inSrc, ioDst, inCount, inErase);
}
int SaturateSwappedRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSubtract) {
  return SaturateSwappedRow8888SSE2(inSrc, ioDst, inCount, inSubtract);
}

int SaturateRow8(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSubtract) {
  return SaturateRowSSE2<1>(inSrc, ioDst, inCount, inSubtract);
}
int SaturateRow16(const uint16_t* inSrc, uint16_t* ioDst, int inCount, bool inSubtract) {
  return SaturateRowSSE2<2>(reinterpret_cast<const uint8_t*>(inSrc), reinterpret_cast<uint8_t*>(ioDst), inCount,
                            inSubtract);
}

int ShuffleRow4To3(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap) {
  return kHaveSSSE3 ? ShuffleRow4To3Impl(inSrc, outDst, inCount, inSwap) : 0;
}
int ShuffleRow3To4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap) {
  return kHaveSSSE3 ? ShuffleRow3To4Impl(inSrc, outDst, inCount, inSwap) : 0;
}
int SwapRow4(const uint8_t* inSrc, uint8_t* outDst, int inCount) {
  return kHaveSSSE3 ? SwapRow4Impl(inSrc, outDst, inCount) : 0;
}
int SwapRow3(const uint8_t* inSrc, uint8_t* outDst, int inCount) {
  return kHaveSSSE3 ? SwapRow3Impl(inSrc, outDst, inCount) : 0;
}
int PackRow565(const uint8_t* inSrc, uint16_t* outDst, int inCount, bool inRedFirst) {
  return kHaveSSSE3 ? PackRow565Impl(inSrc, outDst, inCount, inRedFirst) : 0;
}
int GreenRow(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inFour) {
  return kHaveAVX2 ? GreenRowAVX2(inSrc, outDst, inCount, inFour) : 0;
}
int YUVRowFrom4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inRedFirst) {
  return kHaveAVX2 ? YUVRowFrom4AVX2(inSrc, outDst, inCount, inRedFirst) : 0;
}

int BlendRow8888(const uint8_t* inSrc, uint8_t* ioDst, int inCount, bool inSwap, bool inPremultiplied) {
  return kHaveAVX2 ? BlendRow8888AVX2(inSrc, ioDst, inCount, inSwap, inPremultiplied) : 0;
}
int BlendRowFloatOver8888(const float* inSrc, uint8_t* ioDst, int inCount, bool inSwap) {
  return kHaveAVX2 ? BlendRowFloatOver8888AVX2(inSrc, ioDst, inCount, inSwap) : 0;
}

#else

int BlendRow8888(const uint8_t*, uint8_t*, int, bool, bool) { return 0; }
int BlendRowFloatOver8888(const float*, uint8_t*, int, bool) { return 0; }
int ShuffleRow4To3(const uint8_t*, uint8_t*, int, bool) { return 0; }
int GreenRow(const uint8_t*, uint8_t*, int, bool) { return 0; }
int ShuffleRow3To4(const uint8_t*, uint8_t*, int, bool) { return 0; }
int SwapRow4(const uint8_t*, uint8_t*, int) { return 0; }
int SwapRow3(const uint8_t*, uint8_t*, int) { return 0; }
int PackRow565(const uint8_t*, uint16_t*, int, bool) { return 0; }
int YUVRowFrom4(const uint8_t*, uint8_t*, int, bool) { return 0; }
int SaturateRow8(const uint8_t*, uint8_t*, int, bool) { return 0; }
int ScaleRow8888(const uint8_t*, uint8_t*, int, bool) { return 0; }
int SaturateSwappedRow8888(const uint8_t*, uint8_t*, int, bool) { return 0; }
int SaturateRow16(const uint16_t*, uint16_t*, int, bool) { return 0; }

#endif

}  // namespace vek::gfx::rowops
