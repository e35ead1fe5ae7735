#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"

#include "unit_webcam_service/gfx/draw/BilinearRowKernels.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

// Bytes per pixel of a class (a "YUY2" pair counts as one 4-byte unit).
template <class P>
constexpr int kUnitBytes = int(sizeof(P));

bool IsFourByte(int32_t inFormat) { return inFormat == PixelFormat_RGBA || inFormat == PixelFormat_BGRA; }
bool IsThreeByte(int32_t inFormat) {
  return inFormat == PixelFormat_RGB || inFormat == PixelFormat_BGR || inFormat == PixelFormat_YUV;
}

// Same size and format: every row of plane 0, each image with its own stride.
bool CopyRows(const Image& inSource, Image& ioDest) {
  const int32_t bytes = inSource.GetBytesPerPixel();
  ImageDescriptor plane1;
  if (bytes <= 0 || inSource.GetDescriptor().GetPlaneDescriptor(1, plane1)) return false;
  if (!inSource.GetRow(0) || !ioDest.GetWritableRow(0)) return false;
  const size_t rowBytes = size_t(bytes) * inSource.GetWidth();
  if (rowBytes > size_t(std::abs(inSource.GetStride())) || rowBytes > size_t(std::abs(ioDest.GetStride())))
    return false;
  if (inSource.GetRow(0) == ioDest.GetRow(0) && inSource.GetStride() == ioDest.GetStride()) return true;
  for (uint32_t y = 0; y < inSource.GetHeight(); ++y)
    std::memmove(ioDest.GetWritableRow(int(y)), inSource.GetRow(int(y)), rowBytes);
  return true;
}

#if defined(__SSE2__)
// a + (frac (b - a) >> 16) in 16-bit lanes, exactly: frac x b and frac x a as high and low halves of
// unsigned products; the floor of their difference over 65536 is the difference of the high halves,
// less one when the low halves borrow.
inline __m128i BlendLanes(__m128i inA16, __m128i inB16, __m128i inFrac16) {
  const __m128i highA = _mm_mulhi_epu16(inA16, inFrac16), highB = _mm_mulhi_epu16(inB16, inFrac16);
  const __m128i lowA = _mm_mullo_epi16(inA16, inFrac16), lowB = _mm_mullo_epi16(inB16, inFrac16);
  const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(lowA, lowB), _mm_setzero_si128());
  const __m128i step = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(highB, highA), _mm_set1_epi16(1)), noBorrow);
  return _mm_add_epi16(inA16, step);
}
#endif

#if defined(__x86_64__)
const bool kHaveAVX2 = vek::CpuHasAVX2();
#endif

// out = a + (frac (b - a) >> 16) for every byte, the shift rounding toward minus infinity.
void BlendRowBytes(const uint8_t* inA, const uint8_t* inB, int32_t inFrac, uint8_t* outRow, int32_t inBytes) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (kHaveAVX2) i = BlendRowBytesAVX2(inA, inB, inFrac, outRow, inBytes);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i frac = _mm_set1_epi16(int16_t(uint16_t(inFrac)));
  for (; i + 16 <= inBytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + i));
    const __m128i low = BlendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), frac);
    const __m128i high = BlendLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), frac);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + i), _mm_packus_epi16(low, high));
  }
#endif
  BlendRowBytesPlain(inA + i, inB + i, inFrac, outRow + i, inBytes - i);
}

// --- exact doubling ---

#if defined(__SSE2__)
// Exact quotients of 16-bit lanes: x / 9 for x <= 2295 and x / 3 for x <= 765.
inline __m128i DivideBy9(__m128i inX) { return _mm_mulhi_epu16(inX, _mm_set1_epi16(7282)); }
inline __m128i DivideBy3(__m128i inX) { return _mm_mulhi_epu16(inX, _mm_set1_epi16(21846)); }

// Four-byte pixels, four source columns j .. j + 3 at a time: the two outputs of each column as 16
// bytes each, from its pixel and its right neighbour (both unpacked into low and high halves), then
// interleaved pixel by pixel into destination columns 2j + 1 .. 2j + 8.
template <class Make>
inline void StoreColumnPairs(const uint8_t* inLeft, const uint8_t* inRight, uint8_t* outPixels, Make inMake) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inLeft));
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRight));
  __m128i firstLow, secondLow, firstHigh, secondHigh;
  inMake(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero), firstLow, secondLow);
  inMake(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero), firstHigh, secondHigh);
  const __m128i first = _mm_packus_epi16(firstLow, firstHigh), second = _mm_packus_epi16(secondLow, secondHigh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outPixels), _mm_unpacklo_epi32(first, second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outPixels + 16), _mm_unpackhi_epi32(first, second));
}
#endif

template <int N>
void X2EdgeRow(const uint8_t* inS, uint8_t* outRow, int inW) {
  std::memcpy(outRow, inS, N);
  int j = 0;
#if defined(__SSE2__)
  if constexpr (N == 4) {
    for (; j + 4 < inW; j += 4)
      StoreColumnPairs(inS + 4 * j, inS + 4 * j + 4, outRow + 4 * (2 * j + 1),
                       [](__m128i s0, __m128i s1, __m128i& outFirst, __m128i& outSecond) {
                         const __m128i sum = _mm_add_epi16(s0, s1);
                         outFirst = DivideBy3(_mm_add_epi16(sum, s0));
                         outSecond = DivideBy3(_mm_add_epi16(sum, s1));
                       });
  }
#endif
  for (; j + 1 < inW; ++j) {
    const uint8_t* s0 = inS + j * N;
    const uint8_t* s1 = s0 + N;
    uint8_t* o = outRow + (2 * j + 1) * N;
    for (int c = 0; c < N; ++c) {
      o[c] = uint8_t((2 * s0[c] + s1[c]) / 3);
      o[N + c] = uint8_t((s0[c] + 2 * s1[c]) / 3);
    }
  }
  std::memcpy(outRow + (2 * inW - 1) * N, inS + (inW - 1) * N, N);
}

template <int N>
void X2InnerRows(const uint8_t* inA, const uint8_t* inB, uint8_t* outRow1, uint8_t* outRow2, int inW) {
  for (int c = 0; c < N; ++c) {
    const int a0 = inA[c], b0 = inB[c], a1 = inA[(inW - 1) * N + c], b1 = inB[(inW - 1) * N + c];
    outRow1[c] = uint8_t((2 * a0 + b0) / 3);
    outRow2[c] = uint8_t((a0 + 2 * b0) / 3);
    outRow1[(2 * inW - 1) * N + c] = uint8_t((2 * a1 + b1) / 3);
    outRow2[(2 * inW - 1) * N + c] = uint8_t((a1 + 2 * b1) / 3);
  }
  int j = 0;
#if defined(__SSE2__)
  if constexpr (N == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; j + 4 < inW; j += 4) {
      // l, m from row A and o, t from row B, for four columns at once in two halves.
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + 4 * j));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + 4 * j + 4));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + 4 * j));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + 4 * j + 4));
      __m128i out[4][2];
      for (int half = 0; half < 2; ++half) {
        const auto widen = [&](__m128i inV) {
          return half == 0 ? _mm_unpacklo_epi8(inV, zero) : _mm_unpackhi_epi8(inV, zero);
        };
        const __m128i l = widen(a0), m = widen(a1), o = widen(b0), t = widen(b1);
        const __m128i l2 = _mm_add_epi16(l, l), m2 = _mm_add_epi16(m, m), o2 = _mm_add_epi16(o, o),
                      t2 = _mm_add_epi16(t, t);
        const __m128i mo2 = _mm_add_epi16(m2, o2), lt2 = _mm_add_epi16(l2, t2);
        out[0][half] = DivideBy9(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l2, l2), mo2), t));
        out[1][half] = DivideBy9(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(m2, m2), lt2), o));
        out[2][half] = DivideBy9(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(o2, o2), lt2), m));
        out[3][half] = DivideBy9(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(t2, t2), mo2), l));
      }
      const __m128i c11 = _mm_packus_epi16(out[0][0], out[0][1]), c12 = _mm_packus_epi16(out[1][0], out[1][1]);
      const __m128i c21 = _mm_packus_epi16(out[2][0], out[2][1]), c22 = _mm_packus_epi16(out[3][0], out[3][1]);
      uint8_t* o1 = outRow1 + 4 * (2 * j + 1);
      uint8_t* o2 = outRow2 + 4 * (2 * j + 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o1), _mm_unpacklo_epi32(c11, c12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + 16), _mm_unpackhi_epi32(c11, c12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o2), _mm_unpacklo_epi32(c21, c22));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o2 + 16), _mm_unpackhi_epi32(c21, c22));
    }
  }
#endif
  for (; j + 1 < inW; ++j) {
    const uint8_t* a = inA + j * N;
    const uint8_t* b = inB + j * N;
    uint8_t* o1 = outRow1 + (2 * j + 1) * N;
    uint8_t* o2 = outRow2 + (2 * j + 1) * N;
    for (int c = 0; c < N; ++c) {
      const int l = a[c], m = a[N + c], o = b[c], t = b[N + c];
      o1[c] = uint8_t((4 * l + 2 * m + 2 * o + t) / 9);
      o1[N + c] = uint8_t((2 * l + 4 * m + o + 2 * t) / 9);
      o2[c] = uint8_t((2 * l + m + 4 * o + 2 * t) / 9);
      o2[N + c] = uint8_t((l + 2 * m + 2 * o + 4 * t) / 9);
    }
  }
}

// --- exact quadrupling ---

inline int Mix8(int inA, int inB, int inK) { return inA + (((inB - inA) * inK) >> 3); }

// A pixel k eighths of the way from p to q; four-byte pixels come out opaque.
template <int N>
inline void MixPixel(const uint8_t* inP, const uint8_t* inQ, int inK, uint8_t* outPixel) {
  for (int c = 0; c < 3; ++c) outPixel[c] = uint8_t(Mix8(inP[c], inQ[c], inK));
  if constexpr (N == 4) outPixel[3] = 255;
}

template <int N>
void X4EdgeRow(const uint8_t* inS, uint8_t* outRow, int inW) {
  std::memcpy(outRow, inS, N);
  std::memcpy(outRow + N, inS, N);
  for (int j = 0; j + 1 < inW; ++j) {
    uint8_t* o = outRow + (4 * j + 2) * N;
    for (int k = 0; k < 4; ++k) MixPixel<N>(inS + j * N, inS + (j + 1) * N, 2 * k + 1, o + k * N);
  }
  std::memcpy(outRow + (4 * inW - 2) * N, inS + (inW - 1) * N, N);
  std::memcpy(outRow + (4 * inW - 1) * N, inS + (inW - 1) * N, N);
}

template <int N>
void X4InnerRow(const uint8_t* inA, const uint8_t* inB, int inKv, uint8_t* outRow, int inW) {
  uint8_t left[N], right[N];
  MixPixel<N>(inA, inB, inKv, left);
  std::memcpy(outRow, left, N);
  std::memcpy(outRow + N, left, N);
  for (int j = 0; j + 1 < inW; ++j) {
    MixPixel<N>(inA + (j + 1) * N, inB + (j + 1) * N, inKv, right);
    uint8_t* o = outRow + (4 * j + 2) * N;
    for (int k = 0; k < 4; ++k) MixPixel<N>(left, right, 2 * k + 1, o + k * N);
    std::memcpy(left, right, N);
  }
  std::memcpy(outRow + (4 * inW - 2) * N, left, N);
  std::memcpy(outRow + (4 * inW - 1) * N, left, N);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// General job

template <class S, class D>
BilinearUpscaler<S, D>::BilinearUpscaler(const Image& inSource, Image& ioDest)
    : mSource(inSource), mDest(ioDest), mTables(std::move(Spare())) {
  mSrcWidth = int32_t(inSource.GetWidth());
  mSrcHeight = int32_t(inSource.GetHeight());
  mDstWidth = int32_t(ioDest.GetWidth());
  mDstHeight = int32_t(ioDest.GetHeight());
  mUnitsPerRow = std::is_same_v<D, vekYUY2> ? mDstWidth / 2 : mDstWidth;
  if (mSrcWidth <= 0 || mSrcHeight <= 0 || mDstWidth <= 0 || mDstHeight <= 0) return;
  mStepX = int32_t((int64_t(mSrcWidth) << 16) / mDstWidth);
  mStepY = int32_t((int64_t(mSrcHeight) << 16) / mDstHeight);

  try {
    mSpans.resize(size_t(mDstWidth) + 1);
  } catch (const std::bad_alloc&) {
    return;
  }

  int32_t f = -32768;
  int32_t previous = -10;
  for (int32_t i = 0; i < mDstWidth; ++i) {
    const int32_t g = f >> 16;
    if (g == previous && mSpanCount > 0) {
      ++mSpans[mSpanCount - 1].mCount;
    } else {
      mSpans[mSpanCount++] = Span{std::max(g, 0), std::min(g + 1, mSrcWidth - 1), uint16_t(f & 0xFFFF), 1};
      previous = g;
    }
    f += mStepX;
  }

  if constexpr (kUnitBytes<S> == 4 || (kUnitBytes<S> == 3 && !std::is_same_v<D, vekYUY2>)) {
    // Within a span the fraction grows by step x per column without crossing a whole source column,
    // so each column's value is the span's first fraction plus its steps. Inside the row a column's
    // pair is two neighbouring pixels; at the edges both are the edge pixel, which the pair beside
    // it gives with no weight (a source of one column is filled from its pixel instead).
    try {
      mColumnPairs.resize(size_t(mDstWidth));
      mColumnWeights.resize(4 * size_t(mDstWidth));
      mColumnFromSecond.resize(4 * size_t(mDstWidth));
    } catch (const std::bad_alloc&) {
      return;
    }
    int32_t column = 0;
    for (int32_t s = 0; s < mSpanCount; ++s)
      for (int32_t n = 0; n < mSpans[s].mCount; ++n, ++column) {
        const Span& span = mSpans[s];
        const int32_t frac = uint16_t(span.mFrac + n * mStepX);
        int32_t pair = span.mX0, weight = frac < 32768 ? frac : frac - 65536;
        bool fromSecond = frac >= 32768;
        if (span.mX0 == span.mX1) {
          fromSecond = span.mX0 > 0;
          pair = fromSecond ? span.mX0 - 1 : 0;
          weight = 0;
        }
        mColumnPairs[column] = pair * kUnitBytes<S>;
        for (int c = 0; c < 4; ++c) {
          mColumnWeights[4 * column + c] = int16_t(weight);
          mColumnFromSecond[4 * column + c] = int16_t(fromSecond ? -1 : 0);
        }
      }
  }

  const int32_t cacheFormat = std::is_same_v<D, vekYUY2> ? PixelFormat_YUY2 : inSource.GetFormat();
  // Every cache row is scaled into before it is blended.
  AllocateOwn(mRowCache, uint32_t(mDstWidth), uint32_t(2 * std::min(kMaxBands, mDstHeight)), cacheFormat);
  mSrcPixels = inSource.GetRow(0);
  mDstPixels = ioDest.GetWritableRow(0);
  mCachePixels = mRowCache.GetWritableRow(0);
  if (!mSrcPixels || !mDstPixels || !mCachePixels) return;
  mSrcStride = inSource.GetStride();
  mDstStride = ioDest.GetStride();
  mCacheStride = mRowCache.GetStride();
  mReadyToRun = true;
}

template <class S, class D>
BilinearUpscaler<S, D>::~BilinearUpscaler() { Spare() = std::move(mTables); }

template <class S, class D>
typename BilinearUpscaler<S, D>::Tables& BilinearUpscaler<S, D>::Spare() {
  thread_local Tables spare;
  return spare;
}

template <class S, class D>
void BilinearUpscaler<S, D>::Run() {
  if (mReadyToRun) RunJobOnPool(*this, &BilinearUpscaler::DoWork, &mWorkers, int64_t(mDstWidth) * mDstHeight);
}

template <class S, class D>
void BilinearUpscaler<S, D>::DoWork(int) {
  // A few bands per routine so that a late worker leaves little behind; each band costs one source
  // row scaled twice, which one thread alone need not pay.
  const int32_t bands = mWorkers <= 1 ? 1 : std::min({kMaxBands, 4 * mWorkers, mDstHeight});
  ForEachClaimedRow(mWorkCounter, bands, 1, [&](int32_t inBand) {
    RunBand(inBand, int32_t(int64_t(mDstHeight) * inBand / bands), int32_t(int64_t(mDstHeight) * (inBand + 1) / bands));
  });
}

template <class S, class D>
void BilinearUpscaler<S, D>::ScaleSourceRow(int inRow, uint8_t* outRow) {
  const uint8_t* src = mSrcPixels + inRow * mSrcStride;
  uint8_t* out = outRow;
  const int32_t step = mStepX;
  if constexpr (std::is_same_v<D, vekYUY2>) {
    // Pixels are interpolated in Y, U and V; each pair keeps both lumas and the floor mean of
    // its two chroma samples.
    const int32_t pixels = 2 * mUnitsPerRow;
    int32_t i = 0;
    for (int32_t s = 0; s < mSpanCount && i < pixels; ++s) {
      const Span& span = mSpans[s];
      const uint8_t* p0 = src + span.mX0 * 3;
      const uint8_t* p1 = src + span.mX1 * 3;
      int32_t diff[3], acc[3];
      for (int c = 0; c < 3; ++c) {
        diff[c] = int32_t(p1[c]) - int32_t(p0[c]);
        acc[c] = (int32_t(p0[c]) << 16) + int32_t(span.mFrac) * diff[c];
      }
      for (int32_t n = 0; n < span.mCount && i < pixels; ++n, ++i) {
        if (n > 0)
          for (int c = 0; c < 3; ++c) acc[c] += step * diff[c];
        uint8_t* pair = out + (i >> 1) * 4;
        if ((i & 1) == 0) {
          pair[0] = uint8_t(acc[0] >> 16);
          pair[1] = uint8_t(acc[1] >> 16);
          pair[3] = uint8_t(acc[2] >> 16);
        } else {
          pair[2] = uint8_t(acc[0] >> 16);
          pair[1] = uint8_t(((acc[1] >> 16) + pair[1]) >> 1);
          pair[3] = uint8_t(((acc[2] >> 16) + pair[3]) >> 1);
        }
      }
    }
  } else if constexpr (kUnitBytes<S> == 4) {
    // Per channel p0 + (frac (p1 - p0) >> 16): what the span's running sum gives at each column.
    if (mSrcWidth == 1) {
      uint32_t pixel;
      std::memcpy(&pixel, src, 4);
      pixel |= 0xFF000000u;
      for (int32_t i = 0; i < mDstWidth; ++i) std::memcpy(out + 4 * i, &pixel, 4);
    } else {
      const BilinearColumns columns{mColumnPairs.data(), mColumnWeights.data(), mColumnFromSecond.data()};
      int32_t i = 0;
#if defined(__x86_64__)
      if (kHaveAVX2) i = ScaleRowAcross4AVX2(src, columns, mDstWidth, out);
#endif
      ScaleRowAcross4Plain(src, BilinearColumns{columns.mPair + i, columns.mWeight + 4 * i, columns.mFromSecond + 4 * i},
                           mDstWidth - i, out + 4 * i);
    }
  } else if (kUnitBytes<S> == 3 && mSrcWidth > 1) {
    // The same columns over three-byte pixels (a pair needs two source pixels).
    const BilinearColumns columns{mColumnPairs.data(), mColumnWeights.data(), mColumnFromSecond.data()};
    int32_t i = 0;
#if defined(__x86_64__)
    if (kHaveAVX2) i = ScaleRowAcross3AVX2(src, 3 * mSrcWidth, columns, mDstWidth, out);
#endif
    ScaleRowAcross3Plain(src, BilinearColumns{columns.mPair + i, columns.mWeight + 4 * i, columns.mFromSecond + 4 * i},
                         mDstWidth - i, out + 3 * i);
  } else {
    constexpr int N = kUnitBytes<S>;
    uint8_t* o = out;
    for (int32_t s = 0; s < mSpanCount; ++s) {
      const Span& span = mSpans[s];
      const uint8_t* p0 = src + span.mX0 * N;
      const uint8_t* p1 = src + span.mX1 * N;
      int32_t diff[3], acc[3];
      for (int c = 0; c < 3; ++c) {
        diff[c] = int32_t(p1[c]) - int32_t(p0[c]);
        acc[c] = (int32_t(p0[c]) << 16) + int32_t(span.mFrac) * diff[c];
      }
      for (int32_t n = 0; n < span.mCount; ++n, o += N) {
        if (n > 0)
          for (int c = 0; c < 3; ++c) acc[c] += step * diff[c];
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(acc[c] >> 16);
      }
    }
  }
}

template <class S, class D>
void BilinearUpscaler<S, D>::RunBand(int inBand, int32_t inFirstY, int32_t inEndY) {
  // Down the band the pair of source rows only moves on (the step is under one row), so two cache
  // rows hold every pair: a row not held replaces the one the blend does not need.
  uint8_t* slots[2] = {mCachePixels + 2 * inBand * mCacheStride, mCachePixels + (2 * inBand + 1) * mCacheStride};
  int32_t held[2] = {-1, -1};
  const auto fetch = [&](int32_t inRow, int32_t inKeep) -> const uint8_t* {
    for (int i = 0; i < 2; ++i)
      if (held[i] == inRow) return slots[i];
    const int i = held[0] == inKeep ? 1 : 0;
    ScaleSourceRow(inRow, slots[i]);
    held[i] = inRow;
    return slots[i];
  };
  for (int32_t y = inFirstY; y < inEndY; ++y) {
    const int32_t t = int32_t(int64_t(y) * mStepY + 32768);
    const int32_t h = t >> 16;
    const int32_t r0 = std::max(h - 1, 0);
    const int32_t r1 = std::min(h, mSrcHeight - 1);
    const uint8_t* a = fetch(r0, r1);
    const uint8_t* b = fetch(r1, r0);
    uint8_t* out = mDstPixels + y * mDstStride;
    BlendRowBytes(a, b, t & 0xFFFF, out, mUnitsPerRow * kUnitBytes<D>);
    FinishRow(y, out);
  }
}

// ---------------------------------------------------------------------------------------------
// Exact doubling

ExactUpscaleJob::ExactUpscaleJob(const Image& inSource, Image& ioDest)
    : mSource(inSource),
      mDest(ioDest),
      mSrcPixels(inSource.GetRow(0)),
      mSrcStride(inSource.GetStride()),
      mDstPixels(ioDest.GetWritableRow(0)),
      mDstStride(ioDest.GetStride()),
      mWidth(int32_t(inSource.GetWidth())),
      mHeight(int32_t(inSource.GetHeight())) {}

template <class P>
void BilinearUpscalerX2<P>::Run() {
  if (CanRun()) RunJobOnPool(*this, &BilinearUpscalerX2::DoWork, nullptr, 4 * int64_t(mWidth) * mHeight);
}

template <class P>
void BilinearUpscalerX2<P>::DoWork(int) {
  constexpr int N = kUnitBytes<P>;
  // A source of one row has no pair of rows: its one item writes both edge rows.
  const int32_t items = std::max(mHeight - 1, 1);
  // An item writes two destination rows twice as wide as the source.
  const int32_t step = RowsPerClaim(4 * int64_t(mWidth));
  ForEachClaimedRow(mWorkCounter, items, step, [&](int32_t d) {
    if (d == 0) X2EdgeRow<N>(mSrcPixels, mDstPixels, mWidth);
    if (mHeight > 1) {
      const uint8_t* a = mSrcPixels + d * mSrcStride;
      X2InnerRows<N>(a, a + mSrcStride, mDstPixels + (2 * d + 1) * mDstStride, mDstPixels + (2 * d + 2) * mDstStride,
                     mWidth);
    }
    if (d == items - 1)
      X2EdgeRow<N>(mSrcPixels + (mHeight - 1) * mSrcStride, mDstPixels + (2 * mHeight - 1) * mDstStride, mWidth);
  });
}

// ---------------------------------------------------------------------------------------------
// Exact quadrupling

template <class P>
void BilinearUpscalerX4<P>::Run() {
  if (CanRun()) RunJobOnPool(*this, &BilinearUpscalerX4::DoWork, nullptr, 16 * int64_t(mWidth) * mHeight);
}

template <class P>
void BilinearUpscalerX4<P>::DoWork(int) {
  constexpr int N = kUnitBytes<P>;
  const int32_t items = std::max(mHeight - 1, 1);
  // An item writes four destination rows four times as wide as the source.
  const int32_t step = RowsPerClaim(16 * int64_t(mWidth));
  ForEachClaimedRow(mWorkCounter, items, step, [&](int32_t d) {
    if (d == 0) {
      X4EdgeRow<N>(mSrcPixels, mDstPixels, mWidth);
      X4EdgeRow<N>(mSrcPixels, mDstPixels + mDstStride, mWidth);
    }
    if (mHeight > 1) {
      const uint8_t* a = mSrcPixels + d * mSrcStride;
      for (int k = 0; k < 4; ++k)
        X4InnerRow<N>(a, a + mSrcStride, 2 * k + 1, mDstPixels + (4 * d + 2 + k) * mDstStride, mWidth);
    }
    if (d == items - 1) {
      const uint8_t* last = mSrcPixels + (mHeight - 1) * mSrcStride;
      X4EdgeRow<N>(last, mDstPixels + (4 * mHeight - 2) * mDstStride, mWidth);
      X4EdgeRow<N>(last, mDstPixels + (4 * mHeight - 1) * mDstStride, mWidth);
    }
  });
}

template class BilinearUpscaler<vekRGBA8, vekRGBA8>;
template class BilinearUpscaler<vekRGB8, vekRGB8>;
template class BilinearUpscaler<vekYUV, vekYUY2>;
template class BilinearUpscalerX2<vekRGBA8>;
template class BilinearUpscalerX2<vekRGB8>;
template class BilinearUpscalerX4<vekRGBA8>;
template class BilinearUpscalerX4<vekRGB8>;

// ---------------------------------------------------------------------------------------------

bool BilinearUpscale(const Image& inSource, Image& ioDest) {
  if (!inSource.IsValid() || !ioDest.IsValid()) return false;
  const uint32_t sw = inSource.GetWidth(), sh = inSource.GetHeight();
  const uint32_t dw = ioDest.GetWidth(), dh = ioDest.GetHeight();
  const int32_t sf = inSource.GetFormat(), df = ioDest.GetFormat();
  if (sw == dw && sh == dh && sf == df) return CopyRows(inSource, ioDest);
  const bool formatsFit = sf == df || (df == PixelFormat_YUY2 && sf == PixelFormat_YUV);
  if (!formatsFit || sw >= dw || sh >= dh) return false;

  if (df != PixelFormat_YUY2 && ((dw == 2 * sw && dh == 2 * sh) || (dw == 4 * sw && dh == 4 * sh))) {
    const bool doubling = dw == 2 * sw;
    ioDest.Allocate(dw, dh, sf);
    if (IsFourByte(sf)) {
      if (doubling)
        BilinearUpscalerX2<vekRGBA8>(inSource, ioDest).Run();
      else
        BilinearUpscalerX4<vekRGBA8>(inSource, ioDest).Run();
      return true;
    }
    if (IsThreeByte(sf)) {
      if (doubling)
        BilinearUpscalerX2<vekRGB8>(inSource, ioDest).Run();
      else
        BilinearUpscalerX4<vekRGB8>(inSource, ioDest).Run();
      return true;
    }
    return false;
  }

  auto run = [](auto& inJob) {
    if (!inJob.IsReady()) return false;
    inJob.Run();
    return true;
  };
  if (IsFourByte(df)) {
    BilinearUpscaler<vekRGBA8, vekRGBA8> job(inSource, ioDest);
    return run(job);
  }
  if (IsThreeByte(df)) {
    BilinearUpscaler<vekRGB8, vekRGB8> job(inSource, ioDest);
    return run(job);
  }
  if (df == PixelFormat_YUY2) {
    BilinearUpscaler<vekYUV, vekYUY2> job(inSource, ioDest);
    return run(job);
  }
  return false;
}

}  // namespace vek::gfx
