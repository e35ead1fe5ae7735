#include "unit_webcam_service/gfx/rowops/RowKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define VEK_ROW_KERNELS_X86 1
#include <immintrin.h>
#endif

namespace vek::gfx::rowops {

#if VEK_ROW_KERNELS_X86

namespace {

// The kernels use SSSE3 byte shuffles; the baseline of the build is SSE2, so they are compiled for
// SSSE3 alone and chosen at run time.
const bool kHaveSSSE3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

#define VEK_SSSE3 __attribute__((target("ssse3")))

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

VEK_SSSE3 int YUVRowFrom4Impl(const uint8_t* s, uint8_t* d, int n, bool redFirst) {
  // Gather each register's four pixels channel by channel, then transpose to one register per channel.
  const __m128i gather = redFirst ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                                  : _mm_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15);
  const __m128i zero = _mm_setzero_si128();
  // 16-bit lanes wrap, but every final sum lies in range, so the low 16 bits are exact; Y is
  // non-negative and shifted logically, U and V arithmetically.
  const __m128i yR = _mm_set1_epi16(66), yG = _mm_set1_epi16(129), yB = _mm_set1_epi16(25);
  const __m128i uR = _mm_set1_epi16(-38), uG = _mm_set1_epi16(-74), uB = _mm_set1_epi16(112);
  const __m128i vR = _mm_set1_epi16(112), vG = _mm_set1_epi16(-94), vB = _mm_set1_epi16(-18);
  const __m128i round = _mm_set1_epi16(128), off16 = _mm_set1_epi16(16), off128 = _mm_set1_epi16(128);
  auto weigh = [](__m128i r, __m128i g, __m128i b, __m128i cr, __m128i cg, __m128i cb, __m128i add) VEK_SSSE3 {
    return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, cr), _mm_mullo_epi16(g, cg)),
                         _mm_add_epi16(_mm_mullo_epi16(b, cb), add));
  };
  // Interleave three planes of 16 bytes into 48 bytes of Y, U, V triples.
  const __m128i y0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i u0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
  const __m128i v0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i y1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i u1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
  const __m128i v1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
  const __m128i y2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  const __m128i u2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
  const __m128i v2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 64, d += 48) {
    const __m128i a = _mm_shuffle_epi8(Load(s), gather), b = _mm_shuffle_epi8(Load(s + 16), gather);
    const __m128i c = _mm_shuffle_epi8(Load(s + 32), gather), e = _mm_shuffle_epi8(Load(s + 48), gather);
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i ce0 = _mm_unpacklo_epi32(c, e), ce1 = _mm_unpackhi_epi32(c, e);
    const __m128i r8 = _mm_unpacklo_epi64(ab0, ce0), g8 = _mm_unpackhi_epi64(ab0, ce0);
    const __m128i b8 = _mm_unpacklo_epi64(ab1, ce1);
    __m128i planes[3];
    for (int half = 0; half < 2; ++half) {
      const __m128i r = half ? _mm_unpackhi_epi8(r8, zero) : _mm_unpacklo_epi8(r8, zero);
      const __m128i g = half ? _mm_unpackhi_epi8(g8, zero) : _mm_unpacklo_epi8(g8, zero);
      const __m128i bl = half ? _mm_unpackhi_epi8(b8, zero) : _mm_unpacklo_epi8(b8, zero);
      const __m128i y = _mm_add_epi16(_mm_srli_epi16(weigh(r, g, bl, yR, yG, yB, round), 8), off16);
      const __m128i u = _mm_add_epi16(_mm_srai_epi16(weigh(r, g, bl, uR, uG, uB, round), 8), off128);
      const __m128i v = _mm_add_epi16(_mm_srai_epi16(weigh(r, g, bl, vR, vG, vB, round), 8), off128);
      if (half == 0) {
        planes[0] = y; planes[1] = u; planes[2] = v;
      } else {
        planes[0] = _mm_packus_epi16(planes[0], y);
        planes[1] = _mm_packus_epi16(planes[1], u);
        planes[2] = _mm_packus_epi16(planes[2], v);
      }
    }
    const __m128i y = planes[0], u = planes[1], v = planes[2];
    Store(d, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, y0), _mm_shuffle_epi8(u, u0)), _mm_shuffle_epi8(v, v0)));
    Store(d + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, y1), _mm_shuffle_epi8(u, u1)), _mm_shuffle_epi8(v, v1)));
    Store(d + 32, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, y2), _mm_shuffle_epi8(u, u2)), _mm_shuffle_epi8(v, v2)));
  }
  return i;
}

}  // namespace

int ShuffleRow4To3(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap) {
  return kHaveSSSE3 ? ShuffleRow4To3Impl(inSrc, outDst, inCount, inSwap) : 0;
}
int ShuffleRow3To4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inSwap) {
  return kHaveSSSE3 ? ShuffleRow3To4Impl(inSrc, outDst, inCount, inSwap) : 0;
}
int SwapRow4(const uint8_t* inSrc, uint8_t* outDst, int inCount) {
  return kHaveSSSE3 ? SwapRow4Impl(inSrc, outDst, inCount) : 0;
}
int PackRow565(const uint8_t* inSrc, uint16_t* outDst, int inCount, bool inRedFirst) {
  return kHaveSSSE3 ? PackRow565Impl(inSrc, outDst, inCount, inRedFirst) : 0;
}
int YUVRowFrom4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inRedFirst) {
  return kHaveSSSE3 ? YUVRowFrom4Impl(inSrc, outDst, inCount, inRedFirst) : 0;
}

#else

int ShuffleRow4To3(const uint8_t*, uint8_t*, int, bool) { return 0; }
int ShuffleRow3To4(const uint8_t*, uint8_t*, int, bool) { return 0; }
int SwapRow4(const uint8_t*, uint8_t*, int) { return 0; }
int PackRow565(const uint8_t*, uint16_t*, int, bool) { return 0; }
int YUVRowFrom4(const uint8_t*, uint8_t*, int, bool) { return 0; }

#endif

}  // namespace vek::gfx::rowops
