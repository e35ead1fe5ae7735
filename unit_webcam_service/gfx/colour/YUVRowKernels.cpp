#include "unit_webcam_service/gfx/colour/YUVRowKernels.h"
#include "vek/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vek::gfx {

namespace {

bool HasAVX2() { return vek::CpuHasAVX2(); }

// Helpers are forced inline so their vectors stay in registers.
#define VEK_AVX2_INLINE VEK_AVX2 __attribute__((always_inline)) inline

// A table term (a x i + b) >> 16 (32-bit products, arithmetic shift) for i in 0..255, computed
// exactly in 16-bit lanes: with a = A x 65536 + a' and b = B x 65536 + b' (0 <= a', b' < 65536),
// the term is A i + B + (a' i >> 16) + 1 when the low half of a' i is at least 65536 - b'.
struct TermConstants {
  int16_t A, B;
  uint16_t aLow, carryAt;  // carryAt 0: no carry possible (b' = 0)
};

constexpr int64_t FloorDiv(int64_t x) { return x >= 0 ? x / 65536 : -((-x + 65535) / 65536); }

constexpr TermConstants Constants(int64_t a, int64_t b) {
  const int64_t A = FloorDiv(a), B = FloorDiv(b);
  const int64_t bLow = b - B * 65536;
  return {int16_t(A), int16_t(B), uint16_t(a - A * 65536), uint16_t(bLow == 0 ? 0 : 65536 - bLow)};
}

// The five tables' linear functions (the same as the fixed-point tables are built from).
constexpr TermConstants kLuma = Constants(1220542, -19004384);
constexpr TermConstants kRedFromV = Constants(1673527, -214211456);
constexpr TermConstants kGreenFromU = Constants(-409993, 52479104);
constexpr TermConstants kGreenFromV = Constants(-852492, 109118976);
constexpr TermConstants kBlueFromU = Constants(2116026, -270851328);

VEK_AVX2_INLINE __m256i Term(__m256i i, const TermConstants& c) {
  const __m256i aLow = _mm256_set1_epi16(int16_t(c.aLow));
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(i, _mm256_set1_epi16(c.A)), _mm256_set1_epi16(c.B));
  t = _mm256_add_epi16(t, _mm256_mulhi_epu16(i, aLow));
  if (c.carryAt) {
    const __m256i low = _mm256_mullo_epi16(i, aLow);
    const __m256i carry = _mm256_cmpeq_epi16(_mm256_max_epu16(low, _mm256_set1_epi16(int16_t(c.carryAt))), low);
    t = _mm256_sub_epi16(t, carry);  // the mask is -1 where the carry is 1
  }
  return t;
}

// A byte-gathering mask: destination byte at + k takes source byte first + k x stride for k < count,
// every other destination byte 0.
inline __m128i GatherMask(int first, int stride, int count, int at) {
  alignas(16) int8_t m[16];
  for (int k = 0; k < 16; ++k) m[k] = -1;
  for (int k = 0; k < count; ++k) m[at + k] = int8_t(first + k * stride);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// 16 pixels from their luma terms and duplicated chroma terms, as 4-byte pixels (first, green,
// third, 255) in two registers of 8 pixels.
template <bool RedFirst>
VEK_AVX2_INLINE void Pixels(__m256i l, __m256i red, __m256i green, __m256i blue, __m256i out[2]) {
  const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(l, red), 4);
  const __m256i g = _mm256_srai_epi16(_mm256_add_epi16(l, green), 4);
  const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(l, blue), 4);
  // Saturating packs are the clamp to 0..255; then bytes interleaved into pixels.
  const __m256i fg = _mm256_packus_epi16(RedFirst ? r : b, g);
  const __m256i ta = _mm256_packus_epi16(RedFirst ? b : r, _mm256_set1_epi16(255));
  const __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10,
                                              3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const __m256i fgI = _mm256_shuffle_epi8(fg, interleave), taI = _mm256_shuffle_epi8(ta, interleave);
  const __m256i lo = _mm256_unpacklo_epi16(fgI, taI), hi = _mm256_unpackhi_epi16(fgI, taI);
  out[0] = _mm256_permute2x128_si256(lo, hi, 0x20);
  out[1] = _mm256_permute2x128_si256(lo, hi, 0x31);
}

template <YUVRowKernelOutput Out>
VEK_AVX2_INLINE void Store(const __m256i px[2], uint8_t* dst) {
  if constexpr (Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), px[1]);
  } else {
    // Three bytes of each pixel, written exactly (nothing past the row).
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int h = 0; h < 2; ++h) {
      const __m256i packed = _mm256_shuffle_epi8(px[h], drop);
      for (int lane = 0; lane < 2; ++lane) {
        const __m128i q = lane ? _mm256_extracti128_si256(packed, 1) : _mm256_castsi256_si128(packed);
        uint8_t* o = dst + 24 * h + 12 * lane;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), q);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(q, 8));
        std::memcpy(o + 8, &tail, 4);
      }
    }
  }
}

// 32 pixels: 32 luma bytes (two registers of 16) and the 16 chroma samples they share in pairs.
template <YUVRowKernelOutput Out>
VEK_AVX2_INLINE void ConvertBlock(__m128i y0, __m128i y1, __m128i u, __m128i v, uint8_t* dst) {
  constexpr bool redFirst = Out == YUVRowKernelOutput::RGBA || Out == YUVRowKernelOutput::RGB;
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  const __m256i u16 = _mm256_cvtepu8_epi16(u), v16 = _mm256_cvtepu8_epi16(v);
  // Chroma terms in the order c0..c3 c8..c11 | c4..c7 c12..c15, so that duplicating within lanes
  // gives pixels 0..15 (low halves) and 16..31 (high halves).
  const __m256i red = _mm256_permute4x64_epi64(Term(v16, kRedFromV), 0xD8);
  const __m256i green =
      _mm256_permute4x64_epi64(_mm256_add_epi16(Term(u16, kGreenFromU), Term(v16, kGreenFromV)), 0xD8);
  const __m256i blue = _mm256_permute4x64_epi64(Term(u16, kBlueFromU), 0xD8);
  __m256i px[2];
  Pixels<redFirst>(Term(_mm256_cvtepu8_epi16(y0), kLuma), _mm256_unpacklo_epi16(red, red),
                   _mm256_unpacklo_epi16(green, green), _mm256_unpacklo_epi16(blue, blue), px);
  Store<Out>(px, dst);
  Pixels<redFirst>(Term(_mm256_cvtepu8_epi16(y1), kLuma), _mm256_unpackhi_epi16(red, red),
                   _mm256_unpackhi_epi16(green, green), _mm256_unpackhi_epi16(blue, blue), px);
  Store<Out>(px, dst + 16 * bytes);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <YUVRowKernelOutput Out>
VEK_AVX2 int Run(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep, uint8_t* outDst,
                 int inCount) {
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  const int blocks = inCount / 32;
  if (inChromaStep == 4) {
    // Four groups of two pixels per 16-byte load.
    const uint8_t* base = std::min({inY, inU, inV});
    const int oy = int(inY - base), ou = int(inU - base), ov = int(inV - base);
    if (oy > 1 || ou > 3 || ov > 3) return 0;
    const __m128i my[2] = {GatherMask(oy, 2, 8, 0), GatherMask(oy, 2, 8, 8)};
    __m128i mu[4], mv[4];
    for (int k = 0; k < 4; ++k) mu[k] = GatherMask(ou, 4, 4, 4 * k), mv[k] = GatherMask(ov, 4, 4, 4 * k);
    for (int b = 0; b < blocks; ++b, base += 64, outDst += 32 * bytes) {
      const __m128i a[4] = {Load(base), Load(base + 16), Load(base + 32), Load(base + 48)};
      __m128i u = _mm_setzero_si128(), v = _mm_setzero_si128();
      for (int k = 0; k < 4; ++k)
        u = _mm_or_si128(u, _mm_shuffle_epi8(a[k], mu[k])), v = _mm_or_si128(v, _mm_shuffle_epi8(a[k], mv[k]));
      ConvertBlock<Out>(_mm_or_si128(_mm_shuffle_epi8(a[0], my[0]), _mm_shuffle_epi8(a[1], my[1])),
                        _mm_or_si128(_mm_shuffle_epi8(a[2], my[0]), _mm_shuffle_epi8(a[3], my[1])), u, v, outDst);
    }
  } else if (inChromaStep == 2) {
    // One interleaved plane: eight pairs per load.
    if (inV != inU + 1 && inU != inV + 1) return 0;
    const uint8_t* base = std::min(inU, inV);
    const int ou = int(inU - base), ov = int(inV - base);
    const __m128i mu[2] = {GatherMask(ou, 2, 8, 0), GatherMask(ou, 2, 8, 8)};
    const __m128i mv[2] = {GatherMask(ov, 2, 8, 0), GatherMask(ov, 2, 8, 8)};
    for (int b = 0; b < blocks; ++b, inY += 32, base += 32, outDst += 32 * bytes) {
      const __m128i c0 = Load(base), c1 = Load(base + 16);
      ConvertBlock<Out>(Load(inY), Load(inY + 16), _mm_or_si128(_mm_shuffle_epi8(c0, mu[0]), _mm_shuffle_epi8(c1, mu[1])),
                        _mm_or_si128(_mm_shuffle_epi8(c0, mv[0]), _mm_shuffle_epi8(c1, mv[1])), outDst);
    }
  } else if (inChromaStep == 1) {
    for (int b = 0; b < blocks; ++b, inY += 32, inU += 16, inV += 16, outDst += 32 * bytes)
      ConvertBlock<Out>(Load(inY), Load(inY + 16), Load(inU), Load(inV), outDst);
  } else {
    return 0;
  }
  return blocks * 32;
}

}  // namespace

int ConvertYUVRowBlocks(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                        uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput) {
  if (inCount < 32 || !HasAVX2()) return 0;
  switch (inOutput) {
    case YUVRowKernelOutput::BGRA: return Run<YUVRowKernelOutput::BGRA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGBA: return Run<YUVRowKernelOutput::RGBA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::BGR: return Run<YUVRowKernelOutput::BGR>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGB: return Run<YUVRowKernelOutput::RGB>(inY, inU, inV, inChromaStep, outDst, inCount);
    default: return 0;
  }
}

}  // namespace vek::gfx
