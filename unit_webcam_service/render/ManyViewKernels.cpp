// Positions wrap in 32 bits, as the fixed-point design expects. Each row is drawn in up to three
// runs: the columns whose samples lie inside the view are read directly, the columns at either end
// (where a shifted span reaches past an edge of the view) clamp every read to the view.
#include "unit_webcam_service/render/ManyViewKernels.h"
#include "unit_webcam_service/render/PackedPixelAccess.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif
#include "vek/CpuFeatures.h"

namespace lumora {

static_assert((-1 >> 1) == -1, "arithmetic right shift");
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

namespace {

inline int32_t Add(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) + uint32_t(inB)); }

using packed::Load;
using packed::MemoryMask;
using packed::StoreAll;
using packed::StoreColour;

// (a + b) >> 1 byte by byte; RGB565 field by field with the left pixel's low bits.
template <int Bytes>
inline uint32_t Average(uint32_t inLeft, uint32_t inRight) {
  if constexpr (Bytes == 2) return (((inLeft & 0xF7DFu) + (inRight & 0xF7DEu)) >> 1) | (inLeft & 0x0821u);
  else return (inLeft & inRight) + (((inLeft ^ inRight) & 0xFEFEFEFEu) >> 1);
}

inline int64_t ClampColumn(int64_t inColumn, int32_t inWidth) {
  return inColumn < 0 ? 0 : (inColumn >= inWidth ? inWidth - 1 : inColumn);
}

// The sample at span position inX of the span starting at view column inStart, every read kept
// inside the view.
template <int Bytes, bool Half>
inline uint32_t SampleAtEdge(const uint8_t* inRow, int32_t inStart, uint32_t inX, int32_t inSpanWidth,
                             int32_t inWidth) {
  const int32_t k = int32_t(inX) >> 16;
  const uint32_t a = Load<Bytes>(inRow + ClampColumn(int64_t(inStart) + k, inWidth) * Bytes);
  if (!Half || !(inX & 0x8000u)) return a;
  const int64_t next = int64_t(k) + 1 < inSpanWidth ? int64_t(k) + 1 : int64_t(k);
  return Average<Bytes>(a, Load<Bytes>(inRow + ClampColumn(int64_t(inStart) + next, inWidth) * Bytes));
}

// The same inside the run FindInnerRun found: inSpan points at the span's first pixel.
template <int Bytes, bool Half>
inline uint32_t SampleInside(const uint8_t* inSpan, uint32_t inX) {
  const uint8_t* p = inSpan + int64_t(int32_t(inX) >> 16) * Bytes;
  const uint32_t a = Load<Bytes>(p);
  if constexpr (!Half) {
    return a;
  } else {
    // Without a branch: how far a ratio's half bits follow a pattern depends on the ratio.
    const uint32_t select = 0u - ((inX >> 15) & 1u);
    return a ^ ((a ^ Average<Bytes>(a, Load<Bytes>(p + Bytes))) & select);
  }
}

#ifdef __SSE2__
// inCount 4-byte pixels of two rows read in step with the output, mixed under the memory-order mask
// inMask (inverted after every pixel when inColumns), the fourth byte of every output pixel kept.
// Answers the mask in force after the run.
// The same eight pixels at a time; an even count of pixels leaves the mask's phase as it was.
VEK_AVX2 int MixRun4AVX2(uint8_t* outRow, const uint8_t* inFirst, const uint8_t* inSecond, int inCount,
                         uint32_t inMask, uint32_t inNext) {
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i fromFirst = _mm256_and_si256(
      _mm256_setr_epi32(int32_t(inMask), int32_t(inNext), int32_t(inMask), int32_t(inNext), int32_t(inMask),
                        int32_t(inNext), int32_t(inMask), int32_t(inNext)),
      colour);
  const __m256i fromSecond = _mm256_andnot_si256(fromFirst, colour);
  const __m256i keep = _mm256_set1_epi32(int32_t(0xFF000000u));
  int i = 0;
  for (; i + 8 <= inCount; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inFirst + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inSecond + 4 * i));
    __m256i* out = reinterpret_cast<__m256i*>(outRow + 4 * i);
    const __m256i old = _mm256_loadu_si256(out);
    _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(old, keep),
                                             _mm256_or_si256(_mm256_and_si256(a, fromFirst),
                                                             _mm256_and_si256(b, fromSecond))));
  }
  return i;
}

uint32_t MixRun4(uint8_t* outRow, const uint8_t* inFirst, const uint8_t* inSecond, int inCount, uint32_t inMask,
                 bool inColumns) {
  const uint32_t next = inColumns ? ~inMask : inMask;
  if (vek::CpuHasAVX2()) {
    const int done = MixRun4AVX2(outRow, inFirst, inSecond, inCount, inMask, next);
    outRow += 4 * done;
    inFirst += 4 * done;
    inSecond += 4 * done;
    inCount -= done;
  }
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF), keep = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i fromFirst = _mm_and_si128(_mm_setr_epi32(int32_t(inMask), int32_t(next), int32_t(inMask), int32_t(next)), colour);
  const __m128i fromSecond = _mm_andnot_si128(fromFirst, colour);
  int i = 0;
  for (; i + 4 <= inCount; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inFirst + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSecond + 4 * i));
    __m128i* out = reinterpret_cast<__m128i*>(outRow + 4 * i);
    const __m128i old = _mm_loadu_si128(out);
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(old, keep),
                                       _mm_or_si128(_mm_and_si128(a, fromFirst), _mm_and_si128(b, fromSecond))));
  }
  uint32_t m = inMask;
  for (; i < inCount; ++i) {
    StoreColour<4>(outRow + 4 * i, (Load<4>(inSecond + 4 * i) & ~m) | (Load<4>(inFirst + 4 * i) & m));
    if (inColumns) m = ~m;
  }
  return m;
}

// Columns doubled (a step of half a view column): 4-byte pixels from the span pixel under target
// column 0 on; even target columns take span pixel k, odd ones its average with pixel k + 1 (Half)
// or pixel k again. Answers the target pixels drawn, a multiple of eight.
template <bool Half>
int DoubleRun4(uint8_t* outRow, const uint8_t* inSpan, int inCount) {
  int i = 0;
  for (; i + 8 <= inCount; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSpan + 2 * i));
    __m128i b = a;
    if constexpr (Half) {
      // (a + b) >> 1 byte by byte: the rounding average less the carried-off low bit.
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSpan + 2 * i + 4));
      b = _mm_sub_epi8(_mm_avg_epu8(a, next), _mm_and_si128(_mm_xor_si128(a, next), _mm_set1_epi8(1)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * i), _mm_unpacklo_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * i + 16), _mm_unpackhi_epi32(a, b));
  }
  return i;
}
#endif

// The first run of target columns [outBegin, outEnd) whose samples (with Half, also their right
// neighbours, which must then be the next pixel of the span) lie inside the view for every start.
template <bool Half>
void FindInnerRun(int inCount, int32_t inStep, int32_t inSpanWidth, int32_t inWidth, const int32_t* inStarts,
                  int inStartCount, int& outBegin, int& outEnd) {
  outBegin = outEnd = 0;
  uint32_t x = 0;
  for (int i = 0; i < inCount; ++i, x += uint32_t(inStep)) {
    const int32_t k = int32_t(x) >> 16;
    bool inside = !Half || int64_t(k) + 1 < inSpanWidth;
    for (int s = 0; s < inStartCount && inside; ++s) {
      const int64_t column = int64_t(inStarts[s]) + k;
      inside = column >= 0 && column + (Half ? 1 : 0) < inWidth;
    }
    if (!inside) {
      if (outEnd > outBegin) return;
    } else if (outEnd == outBegin) {
      outBegin = i;
      outEnd = i + 1;
    } else {
      outEnd = i + 1;
    }
  }
}

template <int Bytes, bool Half, bool Columns>
void DrawStereo(const ManyViewRenderFields& inF, ManyViewRowAccess& inAccess, StereoPattern& ioPattern) {
  const int count = inF.mTargetWidth, height = inF.mTargetHeight;
  const int32_t width = inF.mViewWidth, spanWidth = inF.mSourceWidth, step = inF.mSourceStep;
  if (count <= 0 || height <= 0 || width <= 0) return;
  int begin = 0, end = 0;
  int32_t runStarts[2] = {0, 0};
  bool haveRun = false;
  for (int r = 0; r < height; ++r) {
    StereoRows rows;
    if (!inAccess.GetStereoRows(r, rows)) continue;
    uint8_t* out = inAccess.GetOutputRow(r);
    if (!out) continue;
    if (!haveRun || rows.mFirstStart != runStarts[0] || rows.mSecondStart != runStarts[1]) {
      runStarts[0] = rows.mFirstStart;
      runStarts[1] = rows.mSecondStart;
      FindInnerRun<Half>(count, step, spanWidth, width, runStarts, 2, begin, end);
      haveRun = true;
    }

    uint32_t rowMask = ioPattern.mMask;
    if (Columns && (inF.mColumnPhase & 1)) rowMask = ~rowMask;
    if (ioPattern.mAlternateRows && (Add(inF.mRowPhase, r) & 1)) rowMask = ~rowMask;
    ioPattern.mRowMask = rowMask;
    uint32_t m = MemoryMask<Bytes>(rowMask);

    uint32_t x = 0;
    int i = 0;
    for (; i < begin; ++i, x += uint32_t(step)) {
      const uint32_t a = SampleAtEdge<Bytes, Half>(rows.mFirst, rows.mFirstStart, x, spanWidth, width);
      const uint32_t b = SampleAtEdge<Bytes, Half>(rows.mSecond, rows.mSecondStart, x, spanWidth, width);
      StoreColour<Bytes>(out + int64_t(i) * Bytes, (b & ~m) | (a & m));
      if (Columns) m = ~m;
    }
    if (begin < end) {
      const uint8_t* first = rows.mFirst + int64_t(rows.mFirstStart) * Bytes;
      const uint8_t* second = rows.mSecond + int64_t(rows.mSecondStart) * Bytes;
#ifdef __SSE2__
      // One view column per target column (a render at the views' own size): whole runs of pixels
      // read in step with the output.
      if (Bytes == 4 && step == 65536) {
        m = MixRun4(out + int64_t(i) * 4, first + int64_t(i) * 4, second + int64_t(i) * 4, end - i, m, Columns);
        x = uint32_t(end) * 65536u;
        i = end;
      }
#endif
      for (; i < end; ++i, x += uint32_t(step)) {
        const uint32_t a = SampleInside<Bytes, Half>(first, x);
        const uint32_t b = SampleInside<Bytes, Half>(second, x);
        StoreColour<Bytes>(out + int64_t(i) * Bytes, (b & ~m) | (a & m));
        if (Columns) m = ~m;
      }
    }
    for (; i < count; ++i, x += uint32_t(step)) {
      const uint32_t a = SampleAtEdge<Bytes, Half>(rows.mFirst, rows.mFirstStart, x, spanWidth, width);
      const uint32_t b = SampleAtEdge<Bytes, Half>(rows.mSecond, rows.mSecondStart, x, spanWidth, width);
      StoreColour<Bytes>(out + int64_t(i) * Bytes, (b & ~m) | (a & m));
      if (Columns) m = ~m;
    }
  }
}

template <int Bytes, bool Half>
void Scale(uint8_t* outRow, const uint8_t* inViewRow, const typename ManyViewKernels<Bytes>::Scaling& inS) {
  uint32_t x = 0;
  int i = 0;
  for (; i < inS.mInnerBegin; ++i, x += uint32_t(inS.mStep))
    StoreAll<Bytes>(outRow + int64_t(i) * Bytes,
                    SampleAtEdge<Bytes, Half>(inViewRow, inS.mStart, x, inS.mSpanWidth, inS.mViewWidth));
  if (inS.mInnerBegin < inS.mInnerEnd) {
    const uint8_t* span = inViewRow + int64_t(inS.mStart) * Bytes;
    // The two common ratios of a view to the display, one and two target columns per view column.
    if (inS.mStep == 65536) {
      std::memcpy(outRow + int64_t(i) * Bytes, span + int64_t(i) * Bytes, size_t(inS.mInnerEnd - i) * Bytes);
      i = inS.mInnerEnd;
      x = uint32_t(i) * 65536u;
    }
#ifdef __SSE2__
    if (Bytes == 4 && inS.mStep == 0x8000) {
      if (i & 1) {
        StoreAll<Bytes>(outRow + int64_t(i) * Bytes, SampleInside<Bytes, Half>(span, x));
        ++i;
        x += 0x8000u;
      }
      if (i < inS.mInnerEnd) {
        i += DoubleRun4<Half>(outRow + int64_t(i) * 4, span + int64_t(i / 2) * 4, inS.mInnerEnd - i);
        x = uint32_t(i) * 0x8000u;
      }
    }
#endif
    for (; i < inS.mInnerEnd; ++i, x += uint32_t(inS.mStep))
      StoreAll<Bytes>(outRow + int64_t(i) * Bytes, SampleInside<Bytes, Half>(span, x));
  }
  for (; i < inS.mCount; ++i, x += uint32_t(inS.mStep))
    StoreAll<Bytes>(outRow + int64_t(i) * Bytes,
                    SampleAtEdge<Bytes, Half>(inViewRow, inS.mStart, x, inS.mSpanWidth, inS.mViewWidth));
}

}  // namespace

template <int Bytes>
void ManyViewKernels<Bytes>::RenderNearestColumnInterleaved(const Fields& inF, Access& inAccess,
                                                            StereoPattern& ioPattern) {
  DrawStereo<Bytes, false, true>(inF, inAccess, ioPattern);
}

template <int Bytes>
void ManyViewKernels<Bytes>::RenderHalfPixelColumnInterleaved(const Fields& inF, Access& inAccess,
                                                              StereoPattern& ioPattern) {
  DrawStereo<Bytes, true, true>(inF, inAccess, ioPattern);
}

template <int Bytes>
void ManyViewKernels<Bytes>::RenderNearestChannelMasked(const Fields& inF, Access& inAccess, StereoPattern& ioPattern) {
  DrawStereo<Bytes, false, false>(inF, inAccess, ioPattern);
}

template <int Bytes>
void ManyViewKernels<Bytes>::RenderHalfPixelChannelMasked(const Fields& inF, Access& inAccess,
                                                          StereoPattern& ioPattern) {
  DrawStereo<Bytes, true, false>(inF, inAccess, ioPattern);
}

template <int Bytes>
typename ManyViewKernels<Bytes>::Scaling ManyViewKernels<Bytes>::MakeScaling(int32_t inViewWidth, int32_t inStart,
                                                                            int32_t inSpanWidth, int inCount,
                                                                            int32_t inStep, bool inHalf) {
  Scaling s;
  s.mViewWidth = inViewWidth;
  s.mStart = inStart;
  s.mSpanWidth = inSpanWidth;
  s.mCount = inCount;
  s.mStep = inStep;
  s.mHalf = inHalf;
  if (inHalf) FindInnerRun<true>(inCount, inStep, inSpanWidth, inViewWidth, &inStart, 1, s.mInnerBegin, s.mInnerEnd);
  else FindInnerRun<false>(inCount, inStep, inSpanWidth, inViewWidth, &inStart, 1, s.mInnerBegin, s.mInnerEnd);
  return s;
}

template <int Bytes>
void ManyViewKernels<Bytes>::ScaleRow(uint8_t* outRow, const uint8_t* inViewRow, const Scaling& inScaling) {
  if (inScaling.mCount <= 0 || inScaling.mViewWidth <= 0) return;
  if (inScaling.mHalf) Scale<Bytes, true>(outRow, inViewRow, inScaling);
  else Scale<Bytes, false>(outRow, inViewRow, inScaling);
}

template struct ManyViewKernels<4>;
template struct ManyViewKernels<3>;
template struct ManyViewKernels<2>;

}  // namespace lumora
