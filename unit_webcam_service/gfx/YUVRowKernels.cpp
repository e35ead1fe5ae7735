#include "unit_webcam_service/gfx/YUVRowKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vek::gfx {

namespace {

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

#define VEK_AVX2 __attribute__((target("avx2")))

// (a x i + b) >> 16 in 32-bit lanes: one table entry per lane.
VEK_AVX2 inline __m256i Term(__m256i i, int32_t a, int32_t b) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(i, _mm256_set1_epi32(a)), _mm256_set1_epi32(b)), 16);
}

// The clamp table: a sum in sixteenths to 0..255.
VEK_AVX2 inline __m256i Clamp(__m256i sum) {
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 4), _mm256_setzero_si256()),
                          _mm256_set1_epi32(255));
}

// A byte-gathering mask: destination byte k takes source byte first + k x stride for k < count,
// the others 0.
inline __m128i GatherMask(int first, int stride, int count, int at = 0) {
  alignas(16) int8_t m[16];
  for (int k = 0; k < 16; ++k) m[k] = -1;
  for (int k = 0; k < count; ++k) m[at + k] = int8_t(first + k * stride);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

struct Gather {
  // Packed 4:2:2: two loads of four groups each; interleaved chroma: one load of eight pairs.
  __m128i y0, y1, u0, u1, v0, v1;
};

// 16 pixels: 16 luma bytes and the 8 shared chroma samples, in 32-bit lanes, into 4-byte pixels.
template <YUVRowKernelOutput Out>
VEK_AVX2 inline void ConvertBlock(__m128i y, __m128i u, __m128i v, uint8_t* dst) {
  const __m256i u32 = _mm256_cvtepu8_epi32(u), v32 = _mm256_cvtepu8_epi32(v);
  const __m256i red = Term(v32, 1673527, -214211456);
  const __m256i green = _mm256_add_epi32(Term(u32, -409993, 52479104), Term(v32, -852492, 109118976));
  const __m256i blue = Term(u32, 2116026, -270851328);
  const __m256i pairs[2] = {_mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)};
  for (int h = 0; h < 2; ++h) {
    const __m256i l = Term(_mm256_cvtepu8_epi32(h ? _mm_srli_si128(y, 8) : y), 1220542, -19004384);
    const __m256i r = Clamp(_mm256_add_epi32(l, _mm256_permutevar8x32_epi32(red, pairs[h])));
    const __m256i g = Clamp(_mm256_add_epi32(l, _mm256_permutevar8x32_epi32(green, pairs[h])));
    const __m256i b = Clamp(_mm256_add_epi32(l, _mm256_permutevar8x32_epi32(blue, pairs[h])));
    constexpr bool redFirst = Out == YUVRowKernelOutput::RGBA || Out == YUVRowKernelOutput::RGB;
    const __m256i first = redFirst ? r : b, third = redFirst ? b : r;
    const __m256i px = _mm256_or_si256(_mm256_or_si256(first, _mm256_slli_epi32(g, 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(third, 16), _mm256_set1_epi32(int32_t(0xFF000000))));
    if constexpr (Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * h), px);
    } else {
      // Three bytes of each pixel, written exactly (nothing past the row).
      const __m256i packed = _mm256_shuffle_epi8(
          px, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                               13, 14, -1, -1, -1, -1));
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

template <YUVRowKernelOutput Out>
VEK_AVX2 int Run(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep, uint8_t* outDst,
                 int inCount) {
  constexpr int bytes = Out == YUVRowKernelOutput::BGRA || Out == YUVRowKernelOutput::RGBA ? 4 : 3;
  const int blocks = inCount / 16;
  if (inChromaStep == 4) {
    const uint8_t* base = std::min({inY, inU, inV});
    const int oy = int(inY - base), ou = int(inU - base), ov = int(inV - base);
    if (oy > 1 || ou > 3 || ov > 3) return 0;
    const __m128i my = GatherMask(oy, 2, 8), myHi = GatherMask(oy, 2, 8, 8);
    const __m128i mu = GatherMask(ou, 4, 4), muHi = GatherMask(ou, 4, 4, 4);
    const __m128i mv = GatherMask(ov, 4, 4), mvHi = GatherMask(ov, 4, 4, 4);
    for (int b = 0; b < blocks; ++b, base += 32, outDst += 16 * bytes) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16));
      ConvertBlock<Out>(_mm_or_si128(_mm_shuffle_epi8(a, my), _mm_shuffle_epi8(c, myHi)),
                        _mm_or_si128(_mm_shuffle_epi8(a, mu), _mm_shuffle_epi8(c, muHi)),
                        _mm_or_si128(_mm_shuffle_epi8(a, mv), _mm_shuffle_epi8(c, mvHi)), outDst);
    }
  } else if (inChromaStep == 2) {
    if (inV != inU + 1 && inU != inV + 1) return 0;
    const uint8_t* base = std::min(inU, inV);
    const __m128i mu = GatherMask(int(inU - base), 2, 8), mv = GatherMask(int(inV - base), 2, 8);
    for (int b = 0; b < blocks; ++b, inY += 16, base += 16, outDst += 16 * bytes) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
      ConvertBlock<Out>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inY)), _mm_shuffle_epi8(c, mu),
                        _mm_shuffle_epi8(c, mv), outDst);
    }
  } else if (inChromaStep == 1) {
    for (int b = 0; b < blocks; ++b, inY += 16, inU += 8, inV += 8, outDst += 16 * bytes)
      ConvertBlock<Out>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inY)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inU)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inV)), outDst);
  } else {
    return 0;
  }
  return blocks * 16;
}

}  // namespace

int ConvertYUVRowBlocks(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                        uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput) {
  if (inCount < 16 || !HasAVX2()) return 0;
  switch (inOutput) {
    case YUVRowKernelOutput::BGRA: return Run<YUVRowKernelOutput::BGRA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGBA: return Run<YUVRowKernelOutput::RGBA>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::BGR: return Run<YUVRowKernelOutput::BGR>(inY, inU, inV, inChromaStep, outDst, inCount);
    case YUVRowKernelOutput::RGB: return Run<YUVRowKernelOutput::RGB>(inY, inU, inV, inChromaStep, outDst, inCount);
    default: return 0;
  }
}

}  // namespace vek::gfx
