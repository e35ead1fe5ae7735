// Every product and sum of positions wraps in 32 bits, as the fixed-point design expects, so the
// arithmetic goes through unsigned helpers; right shifts of negative values are arithmetic.
#include "unit_webcam_service/render/SrcDepthKernels.h"
#include "unit_webcam_service/render/PackedPixelAccess.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumora {

static_assert((-1 >> 1) == -1, "arithmetic right shift");
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

namespace {

inline int32_t Add(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) + uint32_t(inB)); }
inline int32_t Sub(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) - uint32_t(inB)); }
inline int32_t Mul(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) * uint32_t(inB)); }
inline int32_t Neg(int32_t inA) { return int32_t(0u - uint32_t(inA)); }
inline int32_t Abs(int32_t inA) { return inA < 0 ? Neg(inA) : inA; }
inline int Clamp(int32_t inIndex, int inCount) { return inIndex < 0 ? 0 : (inIndex >= inCount ? inCount - 1 : inIndex); }

enum class Sampling { Nearest, Half, Bilinear };
enum class Compose { Masked, Columns, Single, Subpixel };

template <int Bytes>
constexpr uint32_t kFullMask = Bytes == 2 ? 0xFFFFu : 0xFFFFFFu;

using packed::Load;
using packed::MemoryMask;
using packed::StoreAll;
using packed::StoreColour;

inline uint32_t Lerp16(uint32_t inA, uint32_t inB, uint32_t inFraction) {
  return uint32_t(int32_t(inA) + ((int32_t(inB) - int32_t(inA)) * int32_t(inFraction) >> 16));
}

template <int Bytes, bool AllBytes>
inline uint32_t Bilinear(uint32_t inA, uint32_t inB, uint32_t inFraction) {
  if constexpr (Bytes == 2) {
    const uint32_t b = Lerp16(inA & 0x1F, inB & 0x1F, inFraction);
    const uint32_t g = Lerp16((inA >> 5) & 0x3F, (inB >> 5) & 0x3F, inFraction);
    const uint32_t r = Lerp16(inA >> 11, inB >> 11, inFraction);
    return (r << 11) | (g << 5) | b;
  } else {
#ifdef __SSE2__
    // All four bytes at once: a + ((b - a) x f >> 16), the product formed as 2(b - a) x (f >> 1) +
    // (b - a) x (f & 1) so both factors fit signed 16 bits; exact, and byte 3 is simply unused
    // where only three are wanted.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(inA)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(inB)), zero);
    const __m128i d = _mm_sub_epi16(b, a);
    const __m128i product = _mm_madd_epi16(_mm_unpacklo_epi16(_mm_add_epi16(d, d), d),
                                           _mm_set1_epi32(int(((inFraction & 1u) << 16) | (inFraction >> 1))));
    __m128i r = _mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_srai_epi32(product, 16));
    r = _mm_packs_epi32(r, r);
    r = _mm_packus_epi16(r, r);
    return uint32_t(_mm_cvtsi128_si32(r));
#else
    constexpr int kChannels = (Bytes == 4 && AllBytes) ? 4 : 3;
    uint32_t out = 0;
    for (int i = 0; i < kChannels; ++i)
      out |= Lerp16((inA >> (8 * i)) & 0xFF, (inB >> (8 * i)) & 0xFF, inFraction) << (8 * i);
    return out;
#endif
  }
}

template <int Bytes>
inline uint32_t HalfAverage(uint32_t inA, uint32_t inB) {
  if constexpr (Bytes == 2) return (inA & 0x0821u) | (((inB & 0xF7DEu) + (inA & 0xF7DFu)) >> 1);
  else return ((inA & 0xFEFEFEFEu) >> 1) + ((inB & 0xFEFEFEFEu) >> 1) + (inA & inB & 0x01010101u);
}

// Samples position inPos between pixel A (inFirst) and B (inNext).
template <int Bytes, Sampling S, bool AllBytes>
inline uint32_t Sample(const uint8_t* inFirst, const uint8_t* inNext, int32_t inPos) {
  const uint32_t a = Load<Bytes>(inFirst);
  if constexpr (S == Sampling::Nearest) {
    return a;
  } else if constexpr (S == Sampling::Half) {
    return (inPos & 0x8000) ? HalfAverage<Bytes>(a, Load<Bytes>(inNext)) : a;
  } else {
    return Bilinear<Bytes, AllBytes>(a, Load<Bytes>(inNext), uint32_t(inPos) & 0xFFFFu);
  }
}

// Along a source row of inWidth pixels.
template <int Bytes, Sampling S, bool AllBytes>
inline uint32_t SampleRow(const uint8_t* inRow, int inWidth, int32_t inPos) {
  const int32_t i = inPos >> 16;
  const uint8_t* a = inRow + Clamp(i, inWidth) * Bytes;
  if constexpr (S == Sampling::Nearest) return Load<Bytes>(a);
  else return Sample<Bytes, S, AllBytes>(a, inRow + Clamp(i + 1, inWidth) * Bytes, inPos);
}

// Down column inColumn of the whole source (inHeight rows inStride bytes apart).
template <int Bytes, Sampling S, bool AllBytes>
inline uint32_t SampleColumn(const uint8_t* inColumn, int inHeight, int64_t inStride, int32_t inPos) {
  const int32_t i = inPos >> 16;
  const uint8_t* a = inColumn + Clamp(i, inHeight) * inStride;
  if constexpr (S == Sampling::Nearest) return Load<Bytes>(a);
  else return Sample<Bytes, S, AllBytes>(a, inColumn + Clamp(i + 1, inHeight) * inStride, inPos);
}

// Walks the depth row in spans: inDraw(first, end, depth, toward, sloped) for every span that
// covers target columns. A run of equal samples is one flat span, except that its last sample
// starts the next span, which slopes toward the following different sample. Depth indices are
// kept inside the row.
template <class Draw>
inline void WalkDepthSpans(const uint8_t* inDepth, int inCount, int32_t inDepthX0, int32_t inSpanPerDepth,
                           int inWidth, Draw&& inDraw) {
  const auto q = [&](int32_t inIndex) { return int(inDepth[Clamp(inIndex, inCount)]); };
  int32_t j = inDepthX0 >> 8;
  int32_t g = Neg(Mul(inDepthX0 & 0xFF, inSpanPerDepth) >> 8);
  int c = 0;
  while (c < inWidth) {
    const int l = q(j);
    ++j;
    g = Add(g, inSpanPerDepth);
    int v = l;
    bool sloped = false;
    if (j < inCount) {
      if (q(j) != l) {
        sloped = true;
        v = q(j);
      } else {
        int32_t k = 0;
        while (j + 1 < inCount && q(j + 1) == l) {
          ++j;
          ++k;
        }
        if (j + 1 == inCount) {
          j = inCount;
          ++k;
        }
        g = Add(g, Mul(k, inSpanPerDepth));
      }
    }
    const int e = std::min(g >> 16, inWidth);
    // Spans only move right; one that ends before the current column covers nothing.
    if (e > c) {
      inDraw(c, e, l, v, sloped);
      c = e;
    }
  }
}

template <int Bytes, Sampling S, Compose C, bool Vertical, bool Stepped, bool Guard>
void DrawRows(const SrcDepthRenderFields& inF, SrcDepthRowAccess& inAccess, StereoPattern& ioPattern) {
  const int width = inF.mTargetWidth, height = inF.mTargetHeight;
  const int depthCount = inF.mDepthWidth, sourceWidth = inF.mSourceImageWidth, sourceHeight = inF.mSourceImageHeight;
  const bool drawable = depthCount > 0 && inF.mSpanPerDepth > 0 && sourceWidth > 0 && sourceHeight > 0;
  const int32_t step = inF.mSourceStep, slope = inF.mShiftSlope;
  const int64_t stride = inF.mSourceStride;
  constexpr bool kAlternating = C == Compose::Columns || C == Compose::Subpixel;
  constexpr uint32_t kFull = kFullMask<Bytes>;

  for (int row = 0; row < height; ++row) {
    uint32_t rowMask = ioPattern.mMask;
    if (kAlternating && (inF.mColumnPhase & 1)) rowMask = ~rowMask;
    if (ioPattern.mAlternateRows && (Add(inF.mRowPhase, row) & 1)) rowMask = ~rowMask;
    ioPattern.mRowMask = rowMask;
    if (!drawable) continue;
    const uint8_t* source = inAccess.GetSourceRowBytes(row, Vertical);
    const uint8_t* depth = inAccess.GetDepthRow(row);
    uint8_t* out = inAccess.GetOutputRow(row);
    if (!source || !depth || !out) continue;

    // Single view: the plus view on the rows whose mask lacks the green bit 0x100 when rows alternate.
    const bool minusView = !(ioPattern.mAlternateRows && !(rowMask & 0x100));
    uint32_t mask = MemoryMask<Bytes>(rowMask);
    int32_t y = 0;
    if constexpr (Vertical) {
      const int32_t scaled = Mul(Mul(row, 256), inF.mSourceHeight) / height;
      y = Mul(Add(scaled, Mul(inF.mSourceTop, 256)), 256);
    }

    WalkDepthSpans(depth, depthCount, inF.mDepthX0, inF.mSpanPerDepth, width,
                   [&](int inFirst, int inEnd, int inDepth, int inToward, bool inSloped) {
      const int32_t s = Add(Mul(inDepth, inF.mShiftPerDepth), inF.mShiftBase);
      int32_t x = Add(inF.mSourceX0, Mul(inFirst, step));
      bool sloped = inSloped && !Stepped;
      int32_t d = sloped ? Mul(inToward - inDepth, slope) : 0;
      if constexpr (Guard && !Vertical) {
        if (x < Abs(s)) {
          x = Abs(s);
          d = 0;
          sloped = false;
        }
      }
      uint8_t* o = out + inFirst * Bytes;
      const int count = inEnd - inFirst;
      if constexpr (!Vertical) {
        if constexpr (C == Compose::Single) {
          int32_t p = Sub(x, minusView ? s : Neg(s));
          const int32_t dp = Sub(step, minusView ? d : Neg(d));
          for (int k = 0; k < count; ++k, o += Bytes, p = Add(p, dp))
            StoreAll<Bytes>(o, SampleRow<Bytes, S, true>(source, sourceWidth, p));
        } else {
          int32_t a = Sub(x, s), b = Add(x, s);
          const int32_t da = Sub(step, d), db = Add(step, d);
          if (C == Compose::Subpixel && sloped) {
            for (int k = 0; k < count; ++k, o += Bytes, a = Add(a, da), b = Add(b, db)) {
              const uint8_t* a0 = source + Clamp(a >> 16, sourceWidth) * Bytes;
              const uint8_t* a1 = source + Clamp((a >> 16) + 1, sourceWidth) * Bytes;
              const uint8_t* b0 = source + Clamp(b >> 16, sourceWidth) * Bytes;
              const uint8_t* b1 = source + Clamp((b >> 16) + 1, sourceWidth) * Bytes;
              if constexpr (Bytes == 2) {
                const uint32_t wa = (uint32_t(a) >> 10) & 0x3F, wb = (uint32_t(b) >> 10) & 0x3F;
                const uint32_t ka = mask, kb = ~mask & 0xFFFFu;
                const uint32_t pa = ((((Load<2>(a0) & ka) * (64 - wa)) + ((Load<2>(a1) & ka) * wa)) >> 6) & ka;
                const uint32_t pb = ((((Load<2>(b0) & kb) * (64 - wb)) + ((Load<2>(b1) & kb) * wb)) >> 6) & kb;
                StoreAll<2>(o, pa | pb);
              } else {
                const uint32_t va = Bilinear<Bytes, false>(Load<Bytes>(a0), Load<Bytes>(a1), uint32_t(a) & 0xFFFFu);
                const uint32_t vb = Bilinear<Bytes, false>(Load<Bytes>(b0), Load<Bytes>(b1), uint32_t(b) & 0xFFFFu);
                StoreColour<Bytes>(o, (mask & 0x00FF00FFu) ? ((va & 0xFF00FFu) | (vb & 0x00FF00u))
                                                           : ((vb & 0xFF00FFu) | (va & 0x00FF00u)));
              }
              mask ^= kFull;
            }
          } else {
            for (int k = 0; k < count; ++k, o += Bytes, a = Add(a, da), b = Add(b, db)) {
              const uint32_t m = SampleRow<Bytes, S, false>(source, sourceWidth, a);
              const uint32_t q = SampleRow<Bytes, S, false>(source, sourceWidth, b);
              StoreColour<Bytes>(o, (m & mask) | (q & ~mask));
              if constexpr (kAlternating) mask ^= kFull;
            }
          }
        }
      } else {
        if constexpr (C == Compose::Single) {
          int32_t r = Sub(y, minusView ? s : Neg(s));
          const int32_t dr = Neg(minusView ? d : Neg(d));
          for (int k = 0; k < count; ++k, o += Bytes, r = Add(r, dr), x = Add(x, step)) {
            const uint8_t* column = source + Clamp(x >> 16, sourceWidth) * Bytes;
            StoreAll<Bytes>(o, SampleColumn<Bytes, S, true>(column, sourceHeight, stride, r));
          }
        } else {
          int32_t rm = Sub(y, s), rp = Add(y, s);
          for (int k = 0; k < count; ++k, o += Bytes, rm = Sub(rm, d), rp = Add(rp, d), x = Add(x, step)) {
            const uint8_t* column = source + Clamp(x >> 16, sourceWidth) * Bytes;
            const uint32_t m = SampleColumn<Bytes, S, false>(column, sourceHeight, stride, rm);
            const uint32_t q = SampleColumn<Bytes, S, false>(column, sourceHeight, stride, rp);
            StoreColour<Bytes>(o, (m & mask) | (q & ~mask));
          }
        }
      }
    });
  }
}

template <int Bytes>
inline uint32_t GreyPixel(uint32_t inDepth) {
  if constexpr (Bytes == 2) return ((inDepth >> 3) << 11) | ((inDepth >> 2) << 5) | (inDepth >> 3);
  else return inDepth * 0x010101u | 0xFF000000u;
}

template <int Bytes, bool Interpolated>
void DrawDepth(const SrcDepthRenderFields& inF, SrcDepthRowAccess& inAccess, StereoPattern& ioPattern) {
  const int width = inF.mTargetWidth, height = inF.mTargetHeight, depthCount = inF.mDepthWidth;
  const bool drawable = depthCount > 0 && inF.mSpanPerDepth > 0;
  for (int row = 0; row < height; ++row) {
    uint32_t rowMask = ioPattern.mMask;
    if (ioPattern.mAlternateRows && (Add(inF.mRowPhase, row) & 1)) rowMask = ~rowMask;
    ioPattern.mRowMask = rowMask;
    if (!drawable) continue;
    const uint8_t* depth = inAccess.GetDepthRow(row);
    uint8_t* out = inAccess.GetOutputRow(row);
    if (!depth || !out) continue;
    WalkDepthSpans(depth, depthCount, inF.mDepthX0, inF.mSpanPerDepth, width,
                   [&](int inFirst, int inEnd, int inDepth, int inToward, bool inSloped) {
      uint8_t* o = out + inFirst * Bytes;
      if (!Interpolated || !inSloped) {
        const uint32_t grey = GreyPixel<Bytes>(uint32_t(inDepth));
        for (int k = inFirst; k < inEnd; ++k, o += Bytes) StoreAll<Bytes>(o, grey);
        return;
      }
      const int32_t s = Add(Mul(inDepth, inF.mShiftPerDepth), inF.mShiftBase);
      const int32_t x = Add(inF.mSourceX0, Mul(inFirst, inF.mSourceStep));
      const int32_t d = Mul(inToward - inDepth, inF.mShiftSlope);
      int32_t a = Sub(x, s), b = Add(x, s);
      const int32_t da = Sub(inF.mSourceStep, d), db = Add(inF.mSourceStep, d);
      for (int k = inFirst; k < inEnd; ++k, o += Bytes, a = Add(a, da), b = Add(b, db)) {
        const int32_t half = Sub(b, a) / 2;
        const int32_t dz = Mul(Sub(half, inF.mShiftBase) >> 8, inF.mDepthPerShift) >> 16;
        StoreAll<Bytes>(o, GreyPixel<Bytes>(uint32_t(dz) & 0xFFu));
      }
    });
  }
}

// The x86 conversion of a double to a 32-bit integer: truncation, and the "indefinite" value for
// what does not fit (a plain cast would be undefined there).
int32_t TruncToInt32(double inValue) {
  if (!(inValue > -2147483649.0 && inValue < 2147483648.0)) return INT32_MIN;
  return int32_t(inValue);
}

}  // namespace

SubpixelPhaseSteps MakeSubpixelPhaseSteps(double inOffset, double inPitch, double inSlant) {
  SubpixelPhaseSteps steps;
  steps.mRowStep = inSlant == 0.0 ? 0 : TruncToInt32(65536.0 / inSlant);
  steps.mPixelStep = inPitch == 0.0 ? 0 : TruncToInt32(-65536.0 / inPitch);
  steps.mSubpixelStep = inPitch == 0.0 ? 0 : TruncToInt32(-65536.0 / (inPitch * 3.0));
  steps.mOffset = TruncToInt32(inOffset * 65536.0);
  return steps;
}

namespace {

template <int Bytes, bool Reversed>
void DrawInterleavedDirect(const SrcDepthRenderFields& inF, SrcDepthRowAccess& inAccess,
                           const SubpixelPhaseSteps& inSteps) {
  const int width = inF.mTargetWidth, height = inF.mTargetHeight;
  const int depthCount = inF.mDepthWidth, sourceWidth = inF.mSourceImageWidth;
  if (width <= 0 || height <= 0 || depthCount <= 0 || sourceWidth <= 0 || inF.mSpanPerDepth <= 0) return;
  const int32_t step = inF.mSourceStep;
  const bool dense = int64_t(width) < 3 * int64_t(inF.mDepthColumns);
  const int32_t span = std::max<int32_t>(1, Add(inF.mSpanPerDepth, 65535) >> 16);
  const int32_t ramp = Mul(inF.mShiftPerDepth, 256) / span;
  const int32_t denseStep = Mul(inF.mDepthColumns, 65536) / width;
  constexpr int kOrder[3] = {Reversed ? 2 : 0, 1, Reversed ? 0 : 2};
  static constexpr uint32_t kFields[3] = {0xF800u, 0x07E0u, 0x001Fu};
  int32_t rowStart = Add(Add(Mul(inSteps.mPixelStep, inF.mColumnPhase), Mul(inSteps.mRowStep, inF.mRowPhase)),
                         inSteps.mOffset);

  for (int row = 0; row < height; ++row, rowStart = Add(rowStart, inSteps.mRowStep)) {
    const uint8_t* source = inAccess.GetSourceRowBytes(row, false);
    const uint8_t* depth = inAccess.GetDepthRow(row);
    uint8_t* out = inAccess.GetOutputRow(row);
    if (!source || !depth || !out) continue;
    int32_t p = rowStart;
    // Writes the three sub-pixels of one target pixel, each sampled at its own view's shift.
    const auto put = [&](uint8_t* outPixel, int32_t inX, int32_t inShift) {
      uint32_t value = Load<Bytes>(outPixel);
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const int32_t f = ((p >> 7) & 511) - 255;
        const uint8_t* sample = source + Clamp(Add(inX, Mul(f, inShift)) >> 16, sourceWidth) * Bytes;
        if constexpr (Bytes == 2) {
          value = (value & ~kFields[i]) | (Load<2>(sample) & kFields[i]);
        } else {
          outPixel[kOrder[i]] = sample[kOrder[i]];
        }
        p = Add(p, inSteps.mSubpixelStep);
      }
      if constexpr (Bytes == 2) StoreAll<2>(outPixel, value);
    };

    if (dense) {
      int32_t c = Mul(inF.mDepthX0, 256);
      int32_t x = inF.mSourceX0;
      uint8_t* o = out;
      for (int k = 0; k < width; ++k, o += Bytes, x = Add(x, step), c = Add(c, denseStep)) {
        const int z = depth[Clamp(c >> 16, depthCount)];
        put(o, x, Add(Mul(z, inF.mShiftPerDepth), inF.mShiftBase) >> 8);
      }
      continue;
    }
    WalkDepthSpans(depth, depthCount, inF.mDepthX0, inF.mSpanPerDepth, width,
                   [&](int inFirst, int inEnd, int inDepth, int inToward, bool inSloped) {
      int32_t x = Add(inF.mSourceX0, Mul(inFirst, step));
      const int32_t s16 = Add(Mul(inDepth, inF.mShiftPerDepth), inF.mShiftBase);
      bool sloped = inSloped;
      if ((inF.mFlags & 0x48) && x < Abs(s16)) {
        x = Abs(s16);
        sloped = false;
      }
      const int32_t inc = sloped ? (Mul(inToward - inDepth, ramp) >> 8) : 0;
      uint8_t* o = out + inFirst * Bytes;
      int32_t shift = s16;
      for (int k = inFirst; k < inEnd; ++k, o += Bytes, x = Add(x, step), shift = Add(shift, inc))
        put(o, x, shift >> 8);
    });
  }
}

}  // namespace

template <int Bytes>
void SrcDepthKernels<Bytes>::RenderInterleavedDirect(const Fields& inF, Access& inAccess,
                                                     const SubpixelPhaseSteps& inSteps, bool inReversed) {
  if (inReversed) DrawInterleavedDirect<Bytes, true>(inF, inAccess, inSteps);
  else DrawInterleavedDirect<Bytes, false>(inF, inAccess, inSteps);
}

#define VEK_SRC_DEPTH_KERNEL(inName, ...)                                                           \
  template <int Bytes>                                                                             \
  void SrcDepthKernels<Bytes>::inName(const Fields& inF, Access& inAccess, StereoPattern& ioPattern) { \
    __VA_ARGS__(inF, inAccess, ioPattern);                                                         \
  }

// Groups 1 and 2 keep samples right of the left edge; groups 3 and 4 do not.
VEK_SRC_DEPTH_KERNEL(RenderBilinearSubpixelInterleaved, DrawRows<Bytes, Sampling::Bilinear, Compose::Subpixel, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderBilinearVerticalChannelMasked, DrawRows<Bytes, Sampling::Bilinear, Compose::Masked, true, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderBilinearVerticalSingleView, DrawRows<Bytes, Sampling::Bilinear, Compose::Single, true, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderBilinearSingleView, DrawRows<Bytes, Sampling::Bilinear, Compose::Single, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderBilinearChannelMasked, DrawRows<Bytes, Sampling::Bilinear, Compose::Masked, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderBilinearColumnInterleaved, DrawRows<Bytes, Sampling::Bilinear, Compose::Columns, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderHalfPixelColumnInterleaved, DrawRows<Bytes, Sampling::Half, Compose::Columns, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderHalfPixelVerticalChannelMasked, DrawRows<Bytes, Sampling::Half, Compose::Masked, true, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderHalfPixelVerticalSingleView, DrawRows<Bytes, Sampling::Half, Compose::Single, true, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderHalfPixelSingleView, DrawRows<Bytes, Sampling::Half, Compose::Single, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderHalfPixelChannelMasked, DrawRows<Bytes, Sampling::Half, Compose::Masked, false, false, true>)
VEK_SRC_DEPTH_KERNEL(RenderNearestColumnInterleaved, DrawRows<Bytes, Sampling::Nearest, Compose::Columns, false, false, false>)
VEK_SRC_DEPTH_KERNEL(RenderNearestVerticalChannelMasked, DrawRows<Bytes, Sampling::Nearest, Compose::Masked, true, false, false>)
VEK_SRC_DEPTH_KERNEL(RenderNearestVerticalSingleView, DrawRows<Bytes, Sampling::Nearest, Compose::Single, true, false, false>)
VEK_SRC_DEPTH_KERNEL(RenderNearestSingleView, DrawRows<Bytes, Sampling::Nearest, Compose::Single, false, false, false>)
VEK_SRC_DEPTH_KERNEL(RenderNearestChannelMasked, DrawRows<Bytes, Sampling::Nearest, Compose::Masked, false, false, false>)
VEK_SRC_DEPTH_KERNEL(RenderSteppedColumnInterleaved, DrawRows<Bytes, Sampling::Nearest, Compose::Columns, false, true, false>)
VEK_SRC_DEPTH_KERNEL(RenderSteppedVerticalChannelMasked, DrawRows<Bytes, Sampling::Nearest, Compose::Masked, true, true, false>)
VEK_SRC_DEPTH_KERNEL(RenderSteppedVerticalSingleView, DrawRows<Bytes, Sampling::Nearest, Compose::Single, true, true, false>)
VEK_SRC_DEPTH_KERNEL(RenderSteppedSingleView, DrawRows<Bytes, Sampling::Nearest, Compose::Single, false, true, false>)
VEK_SRC_DEPTH_KERNEL(RenderSteppedChannelMasked, DrawRows<Bytes, Sampling::Nearest, Compose::Masked, false, true, false>)
VEK_SRC_DEPTH_KERNEL(RenderDepthStepped, DrawDepth<Bytes, false>)
VEK_SRC_DEPTH_KERNEL(RenderDepthInterpolated, DrawDepth<Bytes, true>)

#undef VEK_SRC_DEPTH_KERNEL

template struct SrcDepthKernels<4>;
template struct SrcDepthKernels<3>;
template struct SrcDepthKernels<2>;

}  // namespace lumora
