#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "unit_webcam_service/playtime/motion/cues/GradientRowKernels.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/motion/cues/FloatRows.h"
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
  const size_t rowFloats = size_t(2 * rd + 1 + 2 * rs + 1 + 3) * size_t(width);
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
  RunJobOnPool(*this, inBand, &mJobCount);
}

void ImageGradient1D::BandRows(int inBand, int inFirst, int inEnd, int& outBegin, int& outEnd) const {
  const int64_t h = mPassHeight, n = std::max(mJobCount, 1);
  outBegin = std::max(inFirst, int(int64_t(inBand) * h / n));
  outEnd = std::min(inEnd, int(int64_t(inBand + 1) * h / n));
}

namespace {

// One row through a kernel of 2r + 1 taps: out[x] for r <= x < width - r, tap by tap so that each
// pixel's sum runs in tap order from 0; the r columns at each side are 0.
[[gnu::always_inline]] inline void FilterRowBody(const uint8_t* inGrey, int inWidth, const float* inKernel,
                                                 int inRadius, float* outRow) {
  const int taps = 2 * inRadius + 1;
  if (inWidth < taps) {
    std::fill(outRow, outRow + inWidth, 0.0f);
    return;
  }
  std::fill(outRow, outRow + inRadius, 0.0f);
  std::fill(outRow + inWidth - inRadius, outRow + inWidth, 0.0f);
  float* inner = outRow + inRadius;
  const int count = inWidth - 2 * inRadius;
  // The first tap starts each sum from 0, as a cleared row would.
  const float first = inKernel[0];
  for (int i = 0; i < count; ++i) inner[i] = 0.0f + float(inGrey[i]) * first;
  for (int t = 1; t < taps; ++t) {
    const float k = inKernel[t];
    const uint8_t* g = inGrey + t;
    for (int i = 0; i < count; ++i) inner[i] += float(g[i]) * k;
  }
}

// ioOut[x] += inRow[x] * k: one tap of a column pass; the first starts each sum from 0.
[[gnu::always_inline]] inline void AddTapBody(float* ioOut, const float* inRow, float inTap, int inWidth,
                                              bool inFirst) {
  if (inFirst) {
    for (int x = 0; x < inWidth; ++x) ioOut[x] = 0.0f + inRow[x] * inTap;
  } else {
    for (int x = 0; x < inWidth; ++x) ioOut[x] += inRow[x] * inTap;
  }
}

[[gnu::always_inline]] inline void MagnitudeBody(const float* inA, const float* inB, float* outMagnitude, int inFrom,
                                                 int inTo) {
  for (int x = inFrom; x < inTo; ++x) outMagnitude[x] = std::sqrt(inA[x] * inA[x] + inB[x] * inB[x]);
}

}  // namespace

void FilterRowPlain(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow) {
  FilterRowBody(inGrey, inWidth, inKernel, inRadius, outRow);
}
void AddTapPlain(float* ioOut, const float* inRow, float inTap, int inWidth, bool inFirst) {
  AddTapBody(ioOut, inRow, inTap, inWidth, inFirst);
}
void MagnitudePlain(const float* inA, const float* inB, float* outMagnitude, int inFrom, int inTo) {
  MagnitudeBody(inA, inB, outMagnitude, inFrom, inTo);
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

VEK_AVX2 void FilterRowAVX2(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius,
                            float* outRow) {
  FilterRowBody(inGrey, inWidth, inKernel, inRadius, outRow);
}
VEK_AVX2 void AddTapAVX2(float* ioOut, const float* inRow, float inTap, int inWidth, bool inFirst) {
  AddTapBody(ioOut, inRow, inTap, inWidth, inFirst);
}
VEK_AVX2 void MagnitudeAVX2(const float* inA, const float* inB, float* outMagnitude, int inFrom,
                            int inTo) {
  MagnitudeBody(inA, inB, outMagnitude, inFrom, inTo);
}
#endif

namespace {

// The kernels of this processor, chosen once.
struct RowKernels {
  void (*filterRow)(const uint8_t*, int, const float*, int, float*);
  void (*addTap)(float*, const float*, float, int, bool);
  void (*magnitude)(const float*, const float*, float*, int, int);
};

RowKernels ChooseRowKernels() {
#if defined(__x86_64__)
  if (CpuHasAVX2()) return {FilterRowAVX2, AddTapAVX2, MagnitudeAVX2};
#endif
  return {FilterRowPlain, AddTapPlain, MagnitudePlain};
}

// The largest of the values and inStart (none of them NaN).
float LargestOf(const float* inValues, int inCount, float inStart) {
  int x = 0;
  float largest = inStart;
#if defined(__SSE2__)
  if (inCount >= 4) {
    __m128 lanes = _mm_set1_ps(inStart);
    for (; x + 4 <= inCount; x += 4) lanes = _mm_max_ps(lanes, _mm_loadu_ps(inValues + x));
    float held[4];
    _mm_storeu_ps(held, lanes);
    largest = std::max(std::max(held[0], held[1]), std::max(held[2], held[3]));
  }
#endif
  for (; x < inCount; ++x) largest = largest > inValues[x] ? largest : inValues[x];
  return largest;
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
  float* base = mJobRows[size_t(inBand)].data();
  float* ringD = base;
  float* ringS = ringD + size_t(spanD) * size_t(width);
  float* column0 = ringS + size_t(spanS) * size_t(width);
  float* column1 = column0 + width;
  float* magnitude = column1 + width;
  int heldD[16], heldS[16];
  std::fill(heldD, heldD + 16, -1);
  std::fill(heldS, heldS + 16, -1);
  auto rowOf = [&](float* inRing, int* ioHeld, int inSpan, int inRow, const float* inKernel, int inRadius) {
    const int slot = inRow % inSpan;
    float* row = inRing + size_t(slot) * size_t(width);
    if (slot < 16 && ioHeld[slot] == inRow) return static_cast<const float*>(row);
    kernels.filterRow(mPassSource + inRow * mPassSourceStride, width, inKernel, inRadius, row);
    if (slot < 16) ioHeld[slot] = inRow;
    return static_cast<const float*>(row);
  };
  // Column pass: out[x] = sum over taps of row_t[x] * k[t], in tap order from 0.
  auto filterColumn = [&](float* ioOut, float* inRing, int* ioHeld, int inSpan, int inY, int inRadius,
                          const float* inRowKernel, int inRowRadius, const float* inColumnKernel) {
    for (int t = 0; t < 2 * inRadius + 1; ++t) {
      const float* in = rowOf(inRing, ioHeld, inSpan, inY - inRadius + t, inRowKernel, inRowRadius);
      kernels.addTap(ioOut, in, inColumnKernel[t], width, t == 0);
    }
  };

  for (int y = begin; y < end; ++y) {
    const bool has0 = y >= rs && y < height - rs, has1 = y >= rd && y < height - rd;
    if (has0)
      filterColumn(column0, ringD, heldD, spanD, y, rs, mDerivativeKernel.get(), rd, mSmoothingKernel.get());
    else
      std::fill(column0, column0 + width, 0.0f);
    if (has1)
      filterColumn(column1, ringS, heldS, spanS, y, rd, mSecondHorizontal, rs, mSecondVertical);
    else
      std::fill(column1, column1 + width, 0.0f);

    float* out = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
    const bool inRegion = mPassMagnitude && y >= ry && y < height - ry;
    const int x0 = inRegion ? std::min(rx, width) : width, x1 = inRegion ? std::max(width - rx, x0) : width;
    std::fill(magnitude, magnitude + x0, 0.0f);
    std::fill(magnitude + x1, magnitude + width, 0.0f);
    kernels.magnitude(column0, column1, magnitude, x0, x1);
    maximum = LargestOf(magnitude + x0, x1 - x0, maximum);
    InterleaveRows(column0, column1, magnitude, width, out);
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
