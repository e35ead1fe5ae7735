#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "unit_webcam_service/playtime/motion/cues/GradientRowKernels.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/motion/cues/GradientKernels.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

// The generator arguments every caller passes; they only shape lengths without fixed taps.
constexpr float kSigma = 1.5f;
constexpr float kB = 1.0f;
constexpr float kFrom = -3.0f;
constexpr float kTo = 3.0f;
constexpr float kLowest = -3.4028235e38f;
constexpr int32_t kDrawFlagsFormatOnly = 9;

std::unique_ptr<float[]> NewKernel(int32_t inLength) {
  const int32_t taps = 2 * (inLength / 2) + 1;
  std::unique_ptr<float[]> kernel(new (std::nothrow) float[size_t(taps)]);
  if (kernel) std::fill(kernel.get(), kernel.get() + taps, 0.0f);
  return kernel;
}

// The scale that brings [inMinimum, inMaximum] to [0, 1].
float ScaleFor(float inMinimum, float inMaximum) {
  return float(1.0 / (double(inMaximum) - double(inMinimum) + 1e-8));
}

}  // namespace

ImageGradient1D::ImageGradient1D() { SetKernelSizes(3, 3); }

ImageGradient1D::~ImageGradient1D() = default;

bool ImageGradient1D::SetKernelSizes(int32_t inDerivativeLength, int32_t inSmoothingLength) {
  if (inDerivativeLength < 1 || inSmoothingLength < 1) return false;
  if (inDerivativeLength == mDerivativeLength && inSmoothingLength == mSmoothingLength && mDerivativeKernel &&
      mSmoothingKernel)
    return true;
  std::unique_ptr<float[]> derivative = NewKernel(inDerivativeLength);
  std::unique_ptr<float[]> smoothing = NewKernel(inSmoothingLength);
  if (!derivative || !smoothing) return false;
  MakeDerivativeKernel(kSigma, kB, kFrom, kTo, inDerivativeLength, derivative.get());
  MakeSmoothingKernel(kSigma, kB, kFrom, kTo, inSmoothingLength, smoothing.get());
  mDerivativeKernel = std::move(derivative);
  mSmoothingKernel = std::move(smoothing);
  mDerivativeLength = inDerivativeLength;
  mSmoothingLength = inSmoothingLength;
  mSecondHorizontal = mSmoothingKernel.get();
  mSecondVertical = mDerivativeKernel.get();
  mProcessorCount = GetProcessorCount();
  mInitialised = true;
  return true;
}

bool ImageGradient1D::Compute(const Image& inSource, Image& ioDestination, int32_t inWithMagnitude) {
  if (!mInitialised || !inSource.IsValid()) return false;
  // A handle of our own: the destination may be the source's own image.
  const Image source = inSource;
  const uint32_t width = source.GetWidth(), height = source.GetHeight();
  ioDestination.Allocate(width, height, PixelFormat_RGB32f);
  if (!ioDestination.GetDescriptor().Matches(width, height, PixelFormat_RGB32f) ||
      ioDestination.GetWritablePixels() == nullptr)
    return false;

  const Image grey = source.GetFormat() == PixelFormat_UInt8
                         ? source
                         : RedrawImage(source, PixelFormat_UInt8, 0, 0, 0, kDrawFlagsFormatOnly);
  // A source that cannot be drawn into grey gives the cleared destination.
  if (!grey.IsValid() || grey.GetFormat() != PixelFormat_UInt8 || !grey.GetDescriptor().Matches(width, height) ||
      grey.GetPixels() == nullptr) {
    ioDestination.Clear();
    return true;
  }

  mPassSource = grey.GetPixels();
  mPassSourceStride = grey.GetStride();
  mPassDestination = ioDestination.GetWritablePixels();
  mPassDestinationStride = ioDestination.GetStride();
  mPassWidth = int(width);
  mPassHeight = int(height);
  mPassMagnitude = inWithMagnitude == 1;
  const size_t jobs = size_t(std::max(WorkerPool::GetWorkerCount(), 1));
  const int rd = mDerivativeLength / 2, rs = mSmoothingLength / 2;
  const size_t rowFloats = size_t(2 * rd + 1 + 2 * rs + 1) * size_t(width);
  if (mJobRows.size() < jobs) mJobRows.resize(jobs);
  for (std::vector<float>& rows : mJobRows)
    if (rows.size() < rowFloats) rows.resize(rowFloats);
  mJobMinimum.assign(jobs, 0.0f);
  mJobMaximum.assign(jobs, kLowest);

  RunPass(&ImageGradient1D::GradientBand);
  if (!mPassMagnitude) return true;

  mMinimum = 0.0f;
  mMaximum = kLowest;
  for (int a = 0; a < mJobCount && size_t(a) < jobs; ++a) {
    mMinimum = std::min(mMinimum, mJobMinimum[size_t(a)]);
    mMaximum = std::max(mMaximum, mJobMaximum[size_t(a)]);
  }
  // No pixel in the magnitude's region (a frame no wider than the kernels): nothing to scale.
  if (mMaximum == kLowest) return true;
  mScale = ScaleFor(mMinimum, mMaximum);
  RunPass(&ImageGradient1D::NormaliseBand);
  return true;
}

void ImageGradient1D::RunPass(void (ImageGradient1D::*inBand)(int)) {
  if (mProcessorCount <= 1) {
    mJobCount = 1;
    (this->*inBand)(0);
    return;
  }
  // A magnitude pass keeps its bands whatever the size, as each band scales by its own maximum;
  // plain gradients are the same in any bands, so a small picture's run here.
  RunJobOnPool(*this, inBand, &mJobCount, mPassMagnitude ? INT64_MAX : int64_t(mPassWidth) * mPassHeight);
}

void ImageGradient1D::BandRows(int inBand, int inFirst, int inEnd, int& outBegin, int& outEnd) const {
  const int64_t h = mPassHeight, n = std::max(mJobCount, 1);
  outBegin = std::max(inFirst, int(int64_t(inBand) * h / n));
  outEnd = std::min(inEnd, int(int64_t(inBand + 1) * h / n));
}

namespace {

// Columns inFrom up to inCount of a filtered row's inner part: inner[i] sums the 2r + 1 bytes from
// inGrey[i] on, tap by tap; the first tap starts each sum from 0, as a cleared row would.
[[gnu::always_inline]] inline void FilterSpan(const uint8_t* inGrey, int inFrom, int inCount, const float* inKernel,
                                              int inTaps, float* outInner) {
  for (int i = inFrom; i < inCount; ++i) {
    float sum = 0.0f + float(inGrey[i]) * inKernel[0];
    for (int t = 1; t < inTaps; ++t) sum += float(inGrey[i + t]) * inKernel[t];
    outInner[i] = sum;
  }
}

// Clears the r columns at each side (the whole row when it is narrower than the kernel) and
// answers how many inner columns there are.
int ClearRowEdges(int inWidth, int inRadius, float* outRow) {
  if (inWidth < 2 * inRadius + 1) {
    std::fill(outRow, outRow + inWidth, 0.0f);
    return 0;
  }
  std::fill(outRow, outRow + inRadius, 0.0f);
  std::fill(outRow + inWidth - inRadius, outRow + inWidth, 0.0f);
  return inWidth - 2 * inRadius;
}

// Row t of a ring's column sum.
const float* TapRow(const RingTaps& inTaps, int inT, int inWidth) {
  int slot = inTaps.first + inT;
  if (slot >= inTaps.taps) slot -= inTaps.taps;
  return inTaps.ring + size_t(slot) * size_t(inWidth);
}

float ColumnSum(const RingTaps& inTaps, int inX, int inWidth) {
  if (inTaps.taps == 0) return 0.0f;
  float sum = 0.0f + TapRow(inTaps, 0, inWidth)[inX] * inTaps.kernel[0];
  for (int t = 1; t < inTaps.taps; ++t) sum += TapRow(inTaps, t, inWidth)[inX] * inTaps.kernel[t];
  return sum;
}

}  // namespace

void FilterRowPlain(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow) {
  const int count = ClearRowEdges(inWidth, inRadius, outRow), taps = 2 * inRadius + 1;
  float* inner = outRow + inRadius;
  // Tap by tap along the row, which the compiler turns into vector loops; each pixel's sum still
  // runs in tap order.
  const float first = inKernel[0];
  for (int i = 0; i < count; ++i) inner[i] = 0.0f + float(inGrey[i]) * first;
  for (int t = 1; t < taps; ++t) {
    const float k = inKernel[t];
    const uint8_t* g = inGrey + t;
    for (int i = 0; i < count; ++i) inner[i] += float(g[i]) * k;
  }
}

namespace {

// The most taps a row keeps its tap rows for; longer kernels find each row per pixel.
constexpr int kHeldTaps = 16;

// One pixel's two sums and, inside the magnitude's columns, their magnitude (0 outside), which
// raises ioLargest.
inline void StorePixel(float inA, float inB, int inX, int inMagnitudeFrom, int inMagnitudeTo, float& ioLargest,
                       float* outPixels) {
  float magnitude = 0.0f;
  if (inX >= inMagnitudeFrom && inX < inMagnitudeTo) {
    magnitude = std::sqrt(inA * inA + inB * inB);
    ioLargest = ioLargest > magnitude ? ioLargest : magnitude;
  }
  outPixels[3 * inX] = inA;
  outPixels[3 * inX + 1] = inB;
  outPixels[3 * inX + 2] = magnitude;
}

// Columns inFrom up to inWidth of GradientRowPlain for sums of inCountX and inCountY taps (at most
// kHeldTaps; constants where the caller's are), their rows and taps taken out of the rings.
[[gnu::always_inline]] inline void GradientSpan(const float* const* inRowsX, const float* inTapsX, int inCountX,
                                                const float* const* inRowsY, const float* inTapsY, int inCountY,
                                                int inFrom, int inWidth, int inMagnitudeFrom, int inMagnitudeTo,
                                                float& ioLargest, float* outPixels) {
  float largest = ioLargest;
  int x = inFrom;
#if defined(__SSE2__)
  // Four pixels at a time in the baseline's vectors, each lane as the loop below.
  if (inWidth - x >= 4) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i from = _mm_set1_epi32(inMagnitudeFrom), to = _mm_set1_epi32(inMagnitudeTo);
    const __m128 lowest = _mm_set1_ps(kLowest);
    __m128 largestLanes = _mm_set1_ps(largest);
    for (; x + 4 <= inWidth; x += 4) {
      __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
      if (inCountX > 0) {
        a = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(inRowsX[0] + x), _mm_set1_ps(inTapsX[0])));
        for (int t = 1; t < inCountX; ++t)
          a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(inRowsX[t] + x), _mm_set1_ps(inTapsX[t])));
      }
      if (inCountY > 0) {
        b = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(inRowsY[0] + x), _mm_set1_ps(inTapsY[0])));
        for (int t = 1; t < inCountY; ++t)
          b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(inRowsY[t] + x), _mm_set1_ps(inTapsY[t])));
      }
      const __m128i column = _mm_add_epi32(lane, _mm_set1_epi32(x));
      const __m128 inside =
          _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpgt_epi32(from, column), _mm_cmpgt_epi32(to, column)));
      const __m128 magnitude = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)));
      const __m128 c = _mm_and_ps(magnitude, inside);
      largestLanes = _mm_max_ps(largestLanes, _mm_or_ps(c, _mm_andnot_ps(inside, lowest)));
      const __m128 ab0 = _mm_unpacklo_ps(a, b), ab1 = _mm_unpackhi_ps(a, b);
      const __m128 ca0 = _mm_unpacklo_ps(c, a), ca1 = _mm_unpackhi_ps(c, a);
      const __m128 bc0 = _mm_unpacklo_ps(b, c), bc1 = _mm_unpackhi_ps(b, c);
      float* out = outPixels + 3 * size_t(x);
      _mm_storeu_ps(out, _mm_shuffle_ps(ab0, ca0, _MM_SHUFFLE(3, 0, 1, 0)));      // a0 b0 c0 a1
      _mm_storeu_ps(out + 4, _mm_shuffle_ps(bc0, ab1, _MM_SHUFFLE(1, 0, 3, 2)));  // b1 c1 a2 b2
      _mm_storeu_ps(out + 8, _mm_shuffle_ps(ca1, bc1, _MM_SHUFFLE(3, 2, 3, 0)));  // c2 a3 b3 c3
    }
    float held[4];
    _mm_storeu_ps(held, largestLanes);
    for (float v : held) largest = largest > v ? largest : v;
  }
#endif
  for (; x < inWidth; ++x) {
    float a = 0.0f, b = 0.0f;
    if (inCountX > 0) {
      a = 0.0f + inRowsX[0][x] * inTapsX[0];
      for (int t = 1; t < inCountX; ++t) a += inRowsX[t][x] * inTapsX[t];
    }
    if (inCountY > 0) {
      b = 0.0f + inRowsY[0][x] * inTapsY[0];
      for (int t = 1; t < inCountY; ++t) b += inRowsY[t][x] * inTapsY[t];
    }
    StorePixel(a, b, x, inMagnitudeFrom, inMagnitudeTo, largest, outPixels);
  }
  ioLargest = largest;
}

}  // namespace

void GradientRowPlain(const RingTaps& inX, const RingTaps& inY, int inFrom, int inWidth, int inMagnitudeFrom,
                      int inMagnitudeTo, float& ioLargest, float* outPixels) {
  if (inX.taps > kHeldTaps || inY.taps > kHeldTaps) {
    float largest = ioLargest;
    for (int x = inFrom; x < inWidth; ++x) {
      StorePixel(ColumnSum(inX, x, inWidth), ColumnSum(inY, x, inWidth), x, inMagnitudeFrom, inMagnitudeTo, largest,
                 outPixels);
    }
    ioLargest = largest;
    return;
  }
  // Local copies: the stores into the row could otherwise alias the taps.
  const float* rowsX[kHeldTaps];
  const float* rowsY[kHeldTaps];
  float tapsX[kHeldTaps], tapsY[kHeldTaps];
  for (int t = 0; t < inX.taps; ++t) rowsX[t] = TapRow(inX, t, inWidth), tapsX[t] = inX.kernel[t];
  for (int t = 0; t < inY.taps; ++t) rowsY[t] = TapRow(inY, t, inWidth), tapsY[t] = inY.kernel[t];
  if (inX.taps == 3 && inY.taps == 3)
    GradientSpan(rowsX, tapsX, 3, rowsY, tapsY, 3, inFrom, inWidth, inMagnitudeFrom, inMagnitudeTo, ioLargest,
                 outPixels);
  else
    GradientSpan(rowsX, tapsX, inX.taps, rowsY, tapsY, inY.taps, inFrom, inWidth, inMagnitudeFrom, inMagnitudeTo,
                 ioLargest, outPixels);
}

void NormaliseThirdPlain(float* ioPixels, int inFrom, int inCount, float inMinimum, float inScale) {
  for (int x = inFrom; x < inCount; ++x) ioPixels[3 * x + 2] = (ioPixels[3 * x + 2] - inMinimum) * inScale;
}

#if defined(__x86_64__)
VEK_AVX2 int NormaliseThirdAVX2(float* ioPixels, int inCount, float inMinimum, float inScale) {
  // 24 floats in three registers: the third floats sit at lanes 2, 5 | 0, 3, 6 | 1, 4, 7.
  const __m256 pick[3] = {_mm256_castsi256_ps(_mm256_setr_epi32(0, 0, -1, 0, 0, -1, 0, 0)),
                          _mm256_castsi256_ps(_mm256_setr_epi32(-1, 0, 0, -1, 0, 0, -1, 0)),
                          _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, 0, 0, -1, 0, 0, -1))};
  const __m256 minimum = _mm256_set1_ps(inMinimum), scale = _mm256_set1_ps(inScale);
  int x = 0;
  for (; x + 8 <= inCount; x += 8) {
    float* block = ioPixels + 3 * size_t(x);
    for (int r = 0; r < 3; ++r) {
      const __m256 v = _mm256_loadu_ps(block + 8 * r);
      const __m256 scaled = _mm256_mul_ps(_mm256_sub_ps(v, minimum), scale);
      _mm256_storeu_ps(block + 8 * r, _mm256_blendv_ps(v, scaled, pick[r]));
    }
  }
  return x;
}

namespace {

// Eight bytes as eight floats.
VEK_AVX2 inline __m256 LoadBytesAVX2(const uint8_t* inBytes) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inBytes))));
}

// The most taps a twin takes; longer kernels are left to the plain rows.
constexpr int kTwinTaps = 16;

// A column sum's rows and taps, taken out of the ring once per row: the stores into the
// destination could otherwise alias the taps, and the ring's slot arithmetic would run per block.
struct TwinTaps {
  const float* rows[kTwinTaps];
  __m256 taps[kTwinTaps];
  int count;
};

// A tap of 0 (the derivative's middle one) is left out: its product is a zero, and adding a zero
// to a sum that started from 0 + product (never -0) changes nothing.
VEK_AVX2 inline void TakeTaps(const RingTaps& inTaps, int inWidth, TwinTaps& outTaps) {
  outTaps.count = 0;
  for (int t = 0; t < inTaps.taps; ++t) {
    if (inTaps.kernel[t] == 0.0f) continue;
    outTaps.rows[outTaps.count] = TapRow(inTaps, t, inWidth);
    outTaps.taps[outTaps.count++] = _mm256_broadcast_ss(inTaps.kernel + t);
  }
}

// Eight columns of a column sum from column inX; inCount is the number of taps, a constant where
// the caller's is.
[[gnu::always_inline]] VEK_AVX2 inline __m256 ColumnSumAVX2(const TwinTaps& inTaps, int inCount, int inX) {
  if (inCount == 0) return _mm256_setzero_ps();
  __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_loadu_ps(inTaps.rows[0] + inX), inTaps.taps[0]));
  for (int t = 1; t < inCount; ++t)
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(inTaps.rows[t] + inX), inTaps.taps[t]));
  return sum;
}

// The blocks of GradientRowAVX2 for sums of inCountX and inCountY taps.
[[gnu::always_inline]] VEK_AVX2 inline int GradientBlocksAVX2(const TwinTaps& inX, int inCountX, const TwinTaps& inY,
                                                             int inCountY, int inWidth, int inMagnitudeFrom,
                                                             int inMagnitudeTo, float& ioLargest, float* outPixels) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i from = _mm256_set1_epi32(inMagnitudeFrom), to = _mm256_set1_epi32(inMagnitudeTo);
  const __m256 lowest = _mm256_set1_ps(kLowest);
  __m256 largest = _mm256_set1_ps(ioLargest);
  int x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    const __m256 a = ColumnSumAVX2(inX, inCountX, x), b = ColumnSumAVX2(inY, inCountY, x);
    // Lanes inside [from, to): from <= column and column < to.
    const __m256i column = _mm256_add_epi32(lane, _mm256_set1_epi32(x));
    const __m256 inside = _mm256_castsi256_ps(_mm256_andnot_si256(_mm256_cmpgt_epi32(from, column),
                                                                   _mm256_cmpgt_epi32(to, column)));
    __m256 c = _mm256_setzero_ps();
    if (!_mm256_testz_ps(inside, inside)) {
      const __m256 magnitude = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
      c = _mm256_and_ps(magnitude, inside);
      largest = _mm256_max_ps(largest, _mm256_blendv_ps(lowest, magnitude, inside));
    }
    // As three pixels of four floats per half, then the halves put in order.
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 ca0 = _mm256_unpacklo_ps(c, a), ca1 = _mm256_unpackhi_ps(c, a);
    const __m256 bc0 = _mm256_unpacklo_ps(b, c), bc1 = _mm256_unpackhi_ps(b, c);
    const __m256 p0 = _mm256_shuffle_ps(ab0, ca0, _MM_SHUFFLE(3, 0, 1, 0));  // a0 b0 c0 a1 | a4 b4 c4 a5
    const __m256 p1 = _mm256_shuffle_ps(bc0, ab1, _MM_SHUFFLE(1, 0, 3, 2));  // b1 c1 a2 b2 | b5 c5 a6 b6
    const __m256 p2 = _mm256_shuffle_ps(ca1, bc1, _MM_SHUFFLE(3, 2, 3, 0));  // c2 a3 b3 c3 | c6 a7 b7 c7
    float* out = outPixels + 3 * size_t(x);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(p0, p1, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(p2, p0, 0x30));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(p1, p2, 0x31));
  }
  float held[8];
  _mm256_storeu_ps(held, largest);
  float result = ioLargest;
  for (float v : held) result = result > v ? result : v;
  ioLargest = result;
  return x;
}

}  // namespace

namespace {

// The blocks of FilterRowAVX2 for a kernel of inTaps taps (at most kTwinTaps), a constant where
// the caller's is; answers how many inner columns it did.
// The kernel's taps other than 0 (see TakeTaps) and the byte each reads from the first.
struct TwinRowTaps {
  int offsets[kTwinTaps];
  __m256 taps[kTwinTaps];
  int count;
};

VEK_AVX2 inline void TakeRowTaps(const float* inKernel, int inTaps, TwinRowTaps& outTaps) {
  outTaps.count = 0;
  for (int t = 0; t < inTaps; ++t) {
    if (inKernel[t] == 0.0f) continue;
    outTaps.offsets[outTaps.count] = t;
    outTaps.taps[outTaps.count++] = _mm256_broadcast_ss(inKernel + t);
  }
}

// The blocks of FilterRowAVX2 for inCount taps other than 0 (a constant where the caller's is);
// answers how many inner columns it did.
[[gnu::always_inline]] VEK_AVX2 inline int FilterBlocksAVX2(const uint8_t* inGrey, int inColumns,
                                                           const TwinRowTaps& inTaps, int inCount, float* outInner) {
  int i = 0;
  // The last block's last tap reads byte i + 7 + 2r < width.
  for (; i + 8 <= inColumns; i += 8) {
    __m256 sum = _mm256_setzero_ps();
    if (inCount > 0) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(LoadBytesAVX2(inGrey + i + inTaps.offsets[0]), inTaps.taps[0]));
      for (int t = 1; t < inCount; ++t)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(LoadBytesAVX2(inGrey + i + inTaps.offsets[t]), inTaps.taps[t]));
    }
    _mm256_storeu_ps(outInner + i, sum);
  }
  return i;
}

}  // namespace

VEK_AVX2 void FilterRowAVX2(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius,
                            float* outRow) {
  const int count = ClearRowEdges(inWidth, inRadius, outRow), taps = 2 * inRadius + 1;
  float* inner = outRow + inRadius;
  int done = 0;
  if (taps <= kTwinTaps) {
    TwinRowTaps twin;
    TakeRowTaps(inKernel, taps, twin);
    // The smoothing kernel of three taps and the derivative's two outer ones unrolled.
    if (twin.count == 3)
      done = FilterBlocksAVX2(inGrey, count, twin, 3, inner);
    else if (twin.count == 2)
      done = FilterBlocksAVX2(inGrey, count, twin, 2, inner);
    else
      done = FilterBlocksAVX2(inGrey, count, twin, twin.count, inner);
  }
  FilterSpan(inGrey, done, count, inKernel, taps, inner);
}

VEK_AVX2 int GradientRowAVX2(const RingTaps& inX, const RingTaps& inY, int inWidth, int inMagnitudeFrom,
                             int inMagnitudeTo, float& ioLargest, float* outPixels) {
  if (inX.taps > kTwinTaps || inY.taps > kTwinTaps) return 0;
  TwinTaps x, y;
  TakeTaps(inX, inWidth, x);
  TakeTaps(inY, inWidth, y);
  // Every caller's kernels have three taps, the derivative's middle one 0: those sums unrolled, the
  // rest looped.
  if (x.count == 3 && y.count == 2)
    return GradientBlocksAVX2(x, 3, y, 2, inWidth, inMagnitudeFrom, inMagnitudeTo, ioLargest, outPixels);
  return GradientBlocksAVX2(x, x.count, y, y.count, inWidth, inMagnitudeFrom, inMagnitudeTo, ioLargest, outPixels);
}
#endif

namespace {

// The kernels of this processor, chosen once.
struct RowKernels {
  void (*filterRow)(const uint8_t*, int, const float*, int, float*);
  bool twin;
};

RowKernels ChooseRowKernels() {
#if defined(__x86_64__)
  if (CpuHasAVX2()) return {FilterRowAVX2, true};
#endif
  return {FilterRowPlain, false};
}

}  // namespace

void ImageGradient1D::GradientBand(int inBand) {
  const int width = mPassWidth, height = mPassHeight;
  const int rd = mDerivativeLength / 2, rs = mSmoothingLength / 2;
  const int spanD = 2 * rs + 1;  // rows of derivative-filtered rows channel 0 sums
  const int spanS = 2 * rd + 1;  // rows of smoothing-filtered rows channel 1 sums
  // The magnitude's region: the derivative's radius across, the smoothing's down.
  const int rx = rd, ry = rs;
  int begin = 0, end = 0;
  BandRows(inBand, 0, height, begin, end);
  float minimum = 0.0f, maximum = kLowest;
  bool regionRows = false;

  static const RowKernels kernels = ChooseRowKernels();
  float* ringD = mJobRows[size_t(inBand)].data();
  float* ringS = ringD + size_t(spanD) * size_t(width);
  int heldD[16], heldS[16];
  std::fill(heldD, heldD + 16, -1);
  std::fill(heldS, heldS + 16, -1);
  // Row-filters the rows a column sum at inY reads that the ring does not hold yet.
  auto fill = [&](float* inRing, int* ioHeld, int inSpan, int inY, int inRadius, const float* inKernel,
                  int inRowRadius) {
    for (int row = inY - inRadius; row <= inY + inRadius; ++row) {
      const int slot = row % inSpan;
      if (slot < 16 && ioHeld[slot] == row) continue;
      kernels.filterRow(mPassSource + row * mPassSourceStride, width, inKernel, inRowRadius,
                        inRing + size_t(slot) * size_t(width));
      if (slot < 16) ioHeld[slot] = row;
    }
  };

  for (int y = begin; y < end; ++y) {
    const bool has0 = y >= rs && y < height - rs, has1 = y >= rd && y < height - rd;
    RingTaps x, yTaps;
    if (has0) {
      fill(ringD, heldD, spanD, y, rs, mDerivativeKernel.get(), rd);
      x = {ringD, spanD, (y - rs) % spanD, mSmoothingKernel.get()};
    }
    if (has1) {
      fill(ringS, heldS, spanS, y, rd, mSecondHorizontal, rs);
      yTaps = {ringS, spanS, (y - rd) % spanS, mSecondVertical};
    }

    float* out = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
    const bool inRegion = mPassMagnitude && y >= ry && y < height - ry;
    const int x0 = inRegion ? std::min(rx, width) : width, x1 = inRegion ? std::max(width - rx, x0) : width;
    int done = 0;
#if defined(__x86_64__)
    if (kernels.twin) done = GradientRowAVX2(x, yTaps, width, x0, x1, maximum, out);
#endif
    GradientRowPlain(x, yTaps, done, width, x0, x1, maximum, out);
    regionRows = regionRows || (inRegion && x0 < x1);
  }
  // A band whose magnitudes are all 0 reports 1, so it does not blow up the scale.
  if (regionRows && maximum == minimum) maximum = 1.0f;
  mJobMinimum[size_t(inBand)] = minimum;
  mJobMaximum[size_t(inBand)] = maximum;
}

void ImageGradient1D::NormaliseBand(int inBand) {
  const int ry = mSmoothingLength / 2, width = mPassWidth;
  const float minimum = mMinimum, scale = mScale;
  int begin = 0, end = 0;
  BandRows(inBand, ry, mPassHeight - ry, begin, end);
  static const bool twin = CpuHasAVX2();
  for (int y = begin; y < end; ++y) {
    float* row = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
    int done = 0;
#if defined(__x86_64__)
    if (twin) done = NormaliseThirdAVX2(row, width, minimum, scale);
#endif
    NormaliseThirdPlain(row, done, width, minimum, scale);
  }
}

}  // namespace vek::gfx
