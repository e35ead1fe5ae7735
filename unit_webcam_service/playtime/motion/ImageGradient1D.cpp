#include "unit_webcam_service/playtime/motion/ImageGradient1D.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/motion/GradientKernels.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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
  if (!mScratch.IsValid() || !mScratch.GetDescriptor().Matches(width, height, PixelFormat_Float32)) {
    mScratch = Image(width, height, PixelFormat_Float32);
  }

  // The first row pass clears the destination band by band; when it cannot run, clear here.
  mPassClear = ioDestination.GetWritablePixels();
  mPassClearStride = ioDestination.GetStride();
  if (!FilterRows(grey, mScratch, mDerivativeKernel.get(), mDerivativeLength, true)) {
    ioDestination.Clear();
    return true;
  }
  if (!FilterColumns(mScratch, ioDestination, mSmoothingKernel.get(), mSmoothingLength, 0)) return true;
  if (!FilterRows(grey, mScratch, mSecondHorizontal, mSmoothingLength, false)) return true;
  if (!FilterColumns(mScratch, ioDestination, mSecondVertical, mDerivativeLength, 1)) return true;
  if (inWithMagnitude == 1) ComputeMagnitude(ioDestination, mDerivativeLength, mSmoothingLength);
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

void ImageGradient1D::PrepareJobRows() {
  const size_t jobs = size_t(std::max(WorkerPool::GetWorkerCount(), 1));
  if (mJobRows.size() < jobs) mJobRows.resize(jobs);
  for (std::vector<float>& row : mJobRows)
    if (row.size() < size_t(mPassWidth)) row.resize(size_t(mPassWidth));
}

bool ImageGradient1D::FilterRows(const Image& inGrey, Image& ioScratch, const float* inKernel, int32_t inLength,
                                 bool inClearOutput) {
  if (!inGrey.IsValid() || inGrey.GetFormat() != PixelFormat_UInt8 || !ioScratch.IsValid() ||
      ioScratch.GetFormat() != PixelFormat_Float32 || inKernel == nullptr)
    return false;
  if (inGrey.GetWidth() != ioScratch.GetWidth() || inGrey.GetHeight() != ioScratch.GetHeight()) return false;
  mPassSource = inGrey.GetPixels();
  mPassSourceStride = inGrey.GetStride();
  mPassDestination = ioScratch.GetWritablePixels();
  mPassDestinationStride = ioScratch.GetStride();
  if (mPassSource == nullptr || mPassDestination == nullptr) return false;
  mPassWidth = int(inGrey.GetWidth());
  mPassHeight = int(inGrey.GetHeight());
  mPassKernel = inKernel;
  mHorizontalRadius = inLength / 2;
  // Only Compute asks for the clear, with its destination's rows set up.
  if (!inClearOutput) mPassClear = nullptr;
  RunPass(&ImageGradient1D::FilterRowsBand);
  return true;
}

void ImageGradient1D::FilterRowsBand(int inBand) {
  int begin = 0, end = 0;
  BandRows(inBand, 0, mPassHeight, begin, end);
  const int width = mPassWidth, r = mHorizontalRadius, taps = 2 * r + 1;
  const float* kernel = mPassKernel;
  for (int y = begin; y < end; ++y) {
    if (mPassClear != nullptr) std::memset(mPassClear + y * mPassClearStride, 0, size_t(width) * 3 * sizeof(float));
    const uint8_t* grey = mPassSource + y * mPassSourceStride;
    float* out = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
    if (width < taps) {
      std::fill(out, out + width, 0.0f);
      continue;
    }
    std::fill(out, out + r, 0.0f);
    std::fill(out + width - r, out + width, 0.0f);
    // Tap by tap over the row keeps each pixel's sum in tap order.
    float* inner = out + r;
    const int count = width - 2 * r;
    std::fill(inner, inner + count, 0.0f);
    for (int t = 0; t < taps; ++t) {
      const float k = kernel[t];
      const uint8_t* g = grey + t;
      for (int i = 0; i < count; ++i) inner[i] += float(g[i]) * k;
    }
  }
}

bool ImageGradient1D::FilterColumns(Image& ioScratch, Image& ioDestination, const float* inKernel, int32_t inLength,
                                    uint32_t inChannel) {
  if (!ioScratch.IsValid() || ioScratch.GetFormat() != PixelFormat_Float32 || !ioDestination.IsValid() ||
      ioDestination.GetFormat() != PixelFormat_RGB32f || inKernel == nullptr || inChannel > 2)
    return false;
  if (ioScratch.GetWidth() != ioDestination.GetWidth() || ioScratch.GetHeight() != ioDestination.GetHeight())
    return false;
  mPassSource = ioScratch.GetPixels();
  mPassSourceStride = ioScratch.GetStride();
  mPassDestination = ioDestination.GetWritablePixels();
  mPassDestinationStride = ioDestination.GetStride();
  if (mPassSource == nullptr || mPassDestination == nullptr) return false;
  mPassWidth = int(ioScratch.GetWidth());
  mPassHeight = int(ioScratch.GetHeight());
  mPassKernel = inKernel;
  mVerticalRadius = inLength / 2;
  mChannel = inChannel;
  PrepareJobRows();
  RunPass(&ImageGradient1D::FilterColumnsBand);
  return true;
}

void ImageGradient1D::FilterColumnsBand(int inBand) {
  const int r = mVerticalRadius, taps = 2 * r + 1, width = mPassWidth;
  int begin = 0, end = 0;
  BandRows(inBand, r, mPassHeight - r, begin, end);
  if (begin >= end) return;
  float* sum = mJobRows[size_t(inBand)].data();
  const float* kernel = mPassKernel;
  for (int y = begin; y < end; ++y) {
    std::fill(sum, sum + width, 0.0f);
    for (int t = 0; t < taps; ++t) {
      const float k = kernel[t];
      const float* in = reinterpret_cast<const float*>(mPassSource + (y - r + t) * mPassSourceStride);
      for (int x = 0; x < width; ++x) sum[x] += in[x] * k;
    }
    float* out = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride) + mChannel;
    for (int x = 0; x < width; ++x) out[3 * x] = sum[x];
  }
}

bool ImageGradient1D::ComputeMagnitude(Image& ioDestination, int32_t inA, int32_t inB) {
  if (!ioDestination.IsValid() || ioDestination.GetFormat() != PixelFormat_RGB32f) return false;
  mPassDestination = ioDestination.GetWritablePixels();
  mPassDestinationStride = ioDestination.GetStride();
  if (mPassDestination == nullptr) return false;
  mPassWidth = int(ioDestination.GetWidth());
  mPassHeight = int(ioDestination.GetHeight());
  mHorizontalRadius = inA / 2;
  mVerticalRadius = inB / 2;
  const int rx = mHorizontalRadius, ry = mVerticalRadius, width = mPassWidth, height = mPassHeight;

  if (mProcessorCount <= 1) {
    float largest = kLowest;
    for (int y = ry; y < height - ry; ++y) {
      float* row = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
      for (int x = rx; x < width - rx; ++x) {
        float* p = row + 3 * x;
        p[2] = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        largest = std::max(largest, p[2]);
      }
    }
    if (largest == 0.0f) largest = 1.0f;
    mMinimum = 0.0f;
    mMaximum = largest;
    // No pixel in the region (a frame no wider than the kernels): nothing to scale.
    if (largest == kLowest) return true;
    const float scale = ScaleFor(0.0f, largest);
    for (int y = 0; y < height; ++y) {
      float* row = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
      for (int x = 0; x < width; ++x) row[3 * x + 2] *= scale;
    }
    return true;
  }

  const size_t jobs = size_t(std::max(WorkerPool::GetWorkerCount(), 1));
  mJobMinimum.assign(jobs, 0.0f);
  mJobMaximum.assign(jobs, kLowest);
  RunPass(&ImageGradient1D::MagnitudeBand);
  mMinimum = 0.0f;
  mMaximum = kLowest;
  for (int a = 0; a < mJobCount && size_t(a) < jobs; ++a) {
    mMinimum = std::min(mMinimum, mJobMinimum[size_t(a)]);
    mMaximum = std::max(mMaximum, mJobMaximum[size_t(a)]);
  }
  if (mMaximum == kLowest) return true;
  mScale = ScaleFor(mMinimum, mMaximum);
  RunPass(&ImageGradient1D::NormaliseBand);
  return true;
}

void ImageGradient1D::MagnitudeBand(int inBand) {
  const int rx = mHorizontalRadius, ry = mVerticalRadius, width = mPassWidth;
  float minimum = 0.0f, maximum = kLowest;
  int begin = 0, end = 0;
  BandRows(inBand, ry, mPassHeight - ry, begin, end);
  if (begin < end) {
    for (int y = begin; y < end; ++y) {
      float* row = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
      for (int x = rx; x < width - rx; ++x) {
        float* p = row + 3 * x;
        p[2] = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        maximum = std::max(maximum, p[2]);
      }
    }
    // A band whose magnitudes are all 0 reports 1, so it does not blow up the scale.
    if (maximum == minimum) maximum = 1.0f;
  }
  if (size_t(inBand) < mJobMinimum.size()) {
    mJobMinimum[size_t(inBand)] = minimum;
    mJobMaximum[size_t(inBand)] = maximum;
  }
}

void ImageGradient1D::NormaliseBand(int inBand) {
  const int ry = mVerticalRadius, width = mPassWidth;
  const float minimum = mMinimum, scale = mScale;
  int begin = 0, end = 0;
  BandRows(inBand, ry, mPassHeight - ry, begin, end);
  for (int y = begin; y < end; ++y) {
    float* row = reinterpret_cast<float*>(mPassDestination + y * mPassDestinationStride);
    for (int x = 0; x < width; ++x) row[3 * x + 2] = (row[3 * x + 2] - minimum) * scale;
  }
}

}  // namespace vek::gfx
