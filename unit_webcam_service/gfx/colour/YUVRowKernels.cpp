#include "unit_webcam_service/gfx/colour/YUVRowKernels.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"
#include "vek/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vek::gfx {

namespace {

// Helpers are forced inline so their vectors stay in registers.
#define VEK_AVX2_INLINE VEK_AVX2 __attribute__((always_inline)) inline

// A table term (a x i + b) >> 16 (32-bit products, arithmetic shift) for i in 0..255, in 16-bit
// lanes as A i + mulhi(i + c, M) + K: the whole part of the slope by a low multiply, the fraction by
// an unsigned high multiply of the input moved by c. M near the fraction's 16 bits and c were found
// by a search over all 256 inputs, and checked here at compile time; the four chroma terms share
// one c, so U and V are moved once for all of them.
struct TermConstants {
  int64_t a, b;  // the table's function
  int16_t A;
  uint16_t c, M;
  int16_t K;
};

constexpr int64_t FloorDiv(int64_t x) { return x >= 0 ? x / 65536 : -((-x + 65535) / 65536); }

constexpr bool SameAsTable(const TermConstants& t) {
  for (int64_t i = 0; i < 256; ++i)
    if (FloorDiv(t.a * i + t.b) != t.A * i + (((i + t.c) * t.M) >> 16) + t.K) return false;
  return true;
}

constexpr uint16_t kChromaShift = 16256;
constexpr TermConstants kLuma{1220542, -19004384, 18, 101, 40892, -353};
constexpr TermConstants kRedFromV{1673527, -214211456, 25, kChromaShift, 35124, -11981};
constexpr TermConstants kGreenFromU{-409993, 52479104, -7, kChromaShift, 48760, -11294};
constexpr TermConstants kGreenFromV{-852492, 109118976, -14, kChromaShift, 65012, -14461};
constexpr TermConstants kBlueFromU{2116026, -270851328, 32, kChromaShift, 18872, -8814};
static_assert(SameAsTable(kLuma) && SameAsTable(kRedFromV) && SameAsTable(kGreenFromU) &&
              SameAsTable(kGreenFromV) && SameAsTable(kBlueFromU));

// The packed 4:2:2 rows take the same terms in a form that adds no constants: A (i + d) +
// mulhi(i + c, M), which differs from the table by a constant when c and M suit (checked below over
// all 256 inputs). The low multiply's offsets d were solved for so that the differences of each
// channel's terms cancel modulo 2^16; luma's c is a multiple of 256, so that one byte blend of the
// source makes y + c, and its d is its c.
struct OffsetTerm {
  int64_t a, b;  // the table's function
  int16_t A;
  uint16_t c, M, d;
};

constexpr int64_t InLanes(const OffsetTerm& t, int64_t i) { return t.A * (i + t.d) + (((i + t.c) * t.M) >> 16); }

constexpr int64_t Difference(const OffsetTerm& t) { return InLanes(t, 0) - FloorDiv(t.b); }

constexpr bool DiffersByAConstant(const OffsetTerm& t) {
  for (int64_t i = 1; i < 256; ++i)
    if (InLanes(t, i) - FloorDiv(t.a * i + t.b) != Difference(t)) return false;
  return true;
}

constexpr OffsetTerm kPackedLuma{1220542, -19004384, 18, 57088, 40890, 57088};
constexpr OffsetTerm kPackedRedFromV{1673527, -214211456, 25, 49024, 35116, 34922};
constexpr OffsetTerm kPackedGreenFromU{-409993, 52479104, -7, 32640, 48770, 35975};
constexpr OffsetTerm kPackedGreenFromV{-852492, 109118976, -14, 49024, 65012, 34922};
constexpr OffsetTerm kPackedBlueFromU{2116026, -270851328, 32, 32640, 18870, 35975};
static_assert(DiffersByAConstant(kPackedLuma) && DiffersByAConstant(kPackedRedFromV) &&
              DiffersByAConstant(kPackedGreenFromU) && DiffersByAConstant(kPackedGreenFromV) &&
              DiffersByAConstant(kPackedBlueFromU));
static_assert((Difference(kPackedLuma) + Difference(kPackedRedFromV)) % 65536 == 0 &&
              (Difference(kPackedLuma) + Difference(kPackedGreenFromU) + Difference(kPackedGreenFromV)) % 65536 == 0 &&
              (Difference(kPackedLuma) + Difference(kPackedBlueFromU)) % 65536 == 0);
// U and V share their offsets across their two terms, and luma's c fits one byte blend.
static_assert(kPackedGreenFromU.c == kPackedBlueFromU.c && kPackedGreenFromU.d == kPackedBlueFromU.d &&
              kPackedGreenFromV.c == kPackedRedFromV.c && kPackedGreenFromV.d == kPackedRedFromV.d &&
              kPackedLuma.c % 256 == 0 && kPackedLuma.d == kPackedLuma.c);

// The term less its constant K, for lanes whose constants may differ.
VEK_AVX2_INLINE __m256i TermLessK(__m256i i, __m256i inA, __m256i inC, __m256i inM) {
  return _mm256_add_epi16(_mm256_mullo_epi16(i, inA), _mm256_mulhi_epu16(_mm256_add_epi16(i, inC), inM));
}

VEK_AVX2_INLINE __m256i Term(__m256i i, const TermConstants& c) {
  return _mm256_add_epi16(TermLessK(i, _mm256_set1_epi16(c.A), _mm256_set1_epi16(int16_t(c.c)),
                                    _mm256_set1_epi16(int16_t(c.M))),
                          _mm256_set1_epi16(c.K));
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

// A channel of 32 pixels in sixteenths as clamped bytes.
VEK_AVX2_INLINE __m256i PackChannel(const __m256i inSums[2]) {
  return _mm256_packus_epi16(_mm256_srai_epi16(inSums[0], 4), _mm256_srai_epi16(inSums[1], 4));
}

// Constants for the two words of each pair: U's in the word inUWord (0 or 1), V's in the other.
VEK_AVX2_INLINE __m256i PairConstants(int inUWord, int inU, int inV) {
  const uint32_t u = uint16_t(inU), v = uint16_t(inV);
  return _mm256_set1_epi32(int32_t(inUWord == 0 ? u | v << 16 : v | u << 16));
}

// 32 four-byte pixels from their channels in sixteenths, two registers of 16 pixels whose lanes hold
// alternate groups of four (lane 0 pixels 0..3 and 8..11 of its half, lane 1 pixels 4..7 and 12..15):
// the saturating packs clamp, and the in-lane unpacks then leave eight pixels in order in each
// register, so no lane crossing is left for the stores.
template <bool RedFirst>
VEK_AVX2_INLINE void Store32(const __m256i inRed[2], const __m256i inGreen[2], const __m256i inBlue[2],
                             uint8_t* dst) {
  const __m256i first = PackChannel(RedFirst ? inRed : inBlue), green = PackChannel(inGreen);
  const __m256i third = PackChannel(RedFirst ? inBlue : inRed);
  const __m256i opaque = _mm256_set1_epi8(-1);
  const __m256i fgLow = _mm256_unpacklo_epi8(first, green), fgHigh = _mm256_unpackhi_epi8(first, green);
  const __m256i taLow = _mm256_unpacklo_epi8(third, opaque), taHigh = _mm256_unpackhi_epi8(third, opaque);
  __m256i* out = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(out, _mm256_unpacklo_epi16(fgLow, taLow));
  _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(fgLow, taLow));
  _mm256_storeu_si256(out + 2, _mm256_unpacklo_epi16(fgHigh, taHigh));
  _mm256_storeu_si256(out + 3, _mm256_unpackhi_epi16(fgHigh, taHigh));
}

// Blocks of 32 pixels of packed 4:2:2. The chroma terms are worked out once per pair, U and V side
// by side in their own words with each one's constants, then spread over the pair's two pixels.
template <YUVRowKernelOutput Out, int LumaByte>
VEK_AVX2 int Packed422(const uint8_t* inBase, int inUWord, uint8_t* outDst, int inBlocks) {
  constexpr bool redFirst = Out == YUVRowKernelOutput::RGBA || Out == YUVRowKernelOutput::RGB;
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  auto pairs = [inUWord](int u, int v) VEK_AVX2 { return PairConstants(inUWord, u, v); };
  // Blue and red (blue from U, red from V), then the two green terms.
  const __m256i a1 = pairs(kPackedBlueFromU.A, kPackedRedFromV.A), m1 = pairs(kPackedBlueFromU.M, kPackedRedFromV.M);
  const __m256i a2 = pairs(kPackedGreenFromU.A, kPackedGreenFromV.A);
  const __m256i m2 = pairs(kPackedGreenFromU.M, kPackedGreenFromV.M);
  const __m256i c = pairs(kPackedBlueFromU.c, kPackedRedFromV.c), d = pairs(kPackedBlueFromU.d, kPackedRedFromV.d);
  __m256i aL = _mm256_set1_epi16(kPackedLuma.A);
  // Hidden from the compiler, which would otherwise make the multiply shifts and adds, on the ports
  // the shuffles need.
  __asm__("" : "+x"(aL));
  const __m256i cL = _mm256_set1_epi16(int16_t(kPackedLuma.c)), mL = _mm256_set1_epi16(int16_t(kPackedLuma.M));
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF), highBytes = _mm256_set1_epi16(int16_t(0xFF00));
  // Word k of each pair into both words; the two words swapped.
  const __m256i spreadFirst = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5,
                                               4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m256i spreadSecond = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3,
                                                6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                                        5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i spreadU = inUWord == 0 ? spreadFirst : spreadSecond;
  const __m256i spreadV = inUWord == 0 ? spreadSecond : spreadFirst;
  // The channel sums of 16 pixels from 32 bytes. Four-byte output takes the source's quarters in the
  // order 0, 2, 1, 3 (lane 0 pixels 0..3 and 8..11, lane 1 pixels 4..7 and 12..15, as Store32 wants);
  // three-byte output takes them in order (lane 0 pixels 0..7, lane 1 pixels 8..15).
  auto sums = [&](const uint8_t* inSource, __m256i& outRed, __m256i& outGreen, __m256i& outBlue) VEK_AVX2 {
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSource));
    const __m256i raw = bytes == 4 ? _mm256_permute4x64_epi64(loaded, 0xD8) : loaded;
    // Luma moved by its c (a byte blend when luma is the low byte), chroma by c and by d.
    const __m256i yc = LumaByte == 0 ? _mm256_blendv_epi8(raw, cL, highBytes)
                                     : _mm256_add_epi16(_mm256_srli_epi16(raw, 8), cL);
    const __m256i uv = LumaByte == 0 ? _mm256_srli_epi16(raw, 8) : _mm256_and_si256(raw, lowBytes);
    const __m256i uvc = _mm256_add_epi16(uv, c), uvd = _mm256_add_epi16(uv, d);
    const __m256i l = _mm256_add_epi16(_mm256_mullo_epi16(yc, aL), _mm256_mulhi_epu16(yc, mL));
    const __m256i t1 = _mm256_add_epi16(_mm256_mullo_epi16(uvd, a1), _mm256_mulhi_epu16(uvc, m1));
    const __m256i t2 = _mm256_add_epi16(_mm256_mullo_epi16(uvd, a2), _mm256_mulhi_epu16(uvc, m2));
    outGreen = _mm256_add_epi16(_mm256_add_epi16(l, t2), _mm256_shuffle_epi8(t2, swap));
    outRed = _mm256_add_epi16(l, _mm256_shuffle_epi8(t1, spreadV));
    outBlue = _mm256_add_epi16(l, _mm256_shuffle_epi8(t1, spreadU));
  };
  for (int b = 0; b < inBlocks; ++b, inBase += 64, outDst += 32 * bytes) {
    __m256i red[2], green[2], blue[2];
    sums(inBase, red[0], green[0], blue[0]);
    sums(inBase + 32, red[1], green[1], blue[1]);
    if constexpr (bytes == 4) {
      Store32<redFirst>(red, green, blue, outDst);
    } else {
      // Three-byte pixels: Pixels adds the luma term to each chroma term, so it gets zero luma.
      const __m256i zero = _mm256_setzero_si256();
      __m256i px[2];
      Pixels<redFirst>(zero, red[0], green[0], blue[0], px);
      Store<Out>(px, outDst);
      Pixels<redFirst>(zero, red[1], green[1], blue[1], px);
      Store<Out>(px, outDst + 16 * bytes);
    }
  }
  return inBlocks * 32;
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <YUVRowKernelOutput Out>
VEK_AVX2 int Run(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep, uint8_t* outDst,
                 int inCount) {
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  const int blocks = inCount / 32;
  if (inChromaStep == 4) {
    // Packed 4:2:2: the two luma bytes of each four-byte group in the low or the high byte of its
    // words, the chroma pair in the other bytes; U and V in the even and odd words, in either order.
    const uint8_t* base = std::min({inY, inU, inV});
    const int oy = int(inY - base), ou = int(inU - base), ov = int(inV - base);
    if (oy > 1 || ou > 3 || ov > 3 || ou % 2 == oy || ov % 2 == oy || ou == ov) return 0;
    return oy == 0 ? Packed422<Out, 0>(base, ou / 2, outDst, blocks) : Packed422<Out, 1>(base, ou / 2, outDst, blocks);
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

namespace {

template <YUVRowKernelOutput Out>
void Plain(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep, uint8_t* outDst,
           int inCount) {
  constexpr bool redFirst = Out == YUVRowKernelOutput::RGBA || Out == YUVRowKernelOutput::RGB;
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  const YUVToRGBTables& t = gYUVToRGBTables;
  const int yStep = inChromaStep == 4 ? 2 : 1;
  for (int j = 0; j < inCount; ++j, inY += yStep, outDst += bytes) {
    const int k = (j >> 1) * inChromaStep;
    const uint8_t u = inU[k], v = inV[k];
    const int32_t l = t.mLuma[*inY];
    const uint8_t r = t.mClamp[l + t.mRedFromV[v]], g = t.mClamp[l + t.mGreenFromU[u] + t.mGreenFromV[v]],
                  b = t.mClamp[l + t.mBlueFromU[u]];
    outDst[0] = redFirst ? r : b;
    outDst[1] = g;
    outDst[2] = redFirst ? b : r;
    if constexpr (bytes == 4) outDst[3] = 255;
  }
}

}  // namespace

void ConvertYUVRowPlain(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                        uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput) {
  switch (inOutput) {
    case YUVRowKernelOutput::BGRA: return Plain<YUVRowKernelOutput::BGRA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGBA: return Plain<YUVRowKernelOutput::RGBA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::BGR: return Plain<YUVRowKernelOutput::BGR>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGB: return Plain<YUVRowKernelOutput::RGB>(inY, inU, inV, inChromaStep, outDst, inCount);
    default: return;
  }
}

int ConvertYUVRowAVX2(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                      uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput) {
  if (inCount < 32) return 0;
  switch (inOutput) {
    case YUVRowKernelOutput::BGRA: return Run<YUVRowKernelOutput::BGRA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGBA: return Run<YUVRowKernelOutput::RGBA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::BGR: return Run<YUVRowKernelOutput::BGR>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGB: return Run<YUVRowKernelOutput::RGB>(inY, inU, inV, inChromaStep, outDst, inCount);
    default: return 0;
  }
}

}  // namespace vek::gfx
