#include "unit_webcam_service/playtime/matte/cues/MyConvolver.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::gfx {

MyConvolver::MyConvolver(const std::vector<double>& inTaps, bool inSymmetric) {
  // No taps at all is the one tap 0.
  const std::vector<double> taps = inTaps.empty() ? std::vector<double>{0.0} : inTaps;
  mHalfWidth = int(taps.size()) - 1;
  mKernel.assign(2 * taps.size() - 1, 0.0);
  double* centre = mKernel.data() + mHalfWidth;
  centre[0] = taps[0];
  double total = std::fabs(taps[0]);
  for (int i = 1; i <= mHalfWidth; ++i) {
    centre[i] = taps[size_t(i)];
    centre[-i] = inSymmetric ? taps[size_t(i)] : -taps[size_t(i)];
    total += 2.0 * std::fabs(taps[size_t(i)]);
  }
  // A kernel of zeros has nothing to normalise (1 / 0 would make it all NaN).
  if (total > 0.0) {
    const double scale = 1.0 / total;
    for (double& k : mKernel) k *= scale;
  }
  mCentre = centre;
}

Image& MyConvolver::Apply(Image& outImage, const Image& inSource, bool inHorizontal) {
  if (!inSource.IsValid() || inSource.GetFormat() != PixelFormat_Float32) {
    outImage.Reset();
    return outImage;
  }
  Image destination(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_Float32);
  if (!destination.IsValid() || destination.GetWritablePixels() == nullptr) {
    outImage.Reset();
    return outImage;
  }
  mSource = inSource.GetPixels();
  mSourceStride = inSource.GetStride();
  mDestination = destination.GetWritablePixels();
  mDestinationStride = destination.GetStride();
  mWidth = int(inSource.GetWidth());
  mHeight = int(inSource.GetHeight());
  // A tap costs about a quarter of a light pixel's work, the pixel's store one more. Both passes
  // claim whole rows a few at a time, so a late worker holds up one claim, not a share, and a row
  // runs as one long run (strips of columns cost one thread half as much again).
  const int64_t work = (2 * int64_t(mHalfWidth) + 1) / 4 + 1;
  mBandCount = std::max(1, int(mHeight / RowsPerClaim(work * mWidth)));
  mNextBand.store(0);
  RunJobOnPool(*this, inHorizontal ? &MyConvolver::HorizontalClaims : &MyConvolver::VerticalClaims, nullptr,
               work * mWidth * mHeight);
  mSource = nullptr;
  mDestination = nullptr;
  // outImage may be the source: it is replaced only now.
  outImage = std::move(destination);
  return outImage;
}

namespace {

// One run of n outputs: out[x] = centre[x] K[0] + sum over j = 1..h of (after_j[x] K[j] + before_j[x]
// K[-j]), in double: the centre product first, then the pairs of mirrored products in order of j
// (so a constant cancels exactly under an antisymmetric kernel). after_j and before_j are the
// inputs j steps after and before each output, along a row or down the columns.
struct Run {
  const float* mCentre;
  const float* mAfter[kMaxFixedHalfWidth + 1];
  const float* mBefore[kMaxFixedHalfWidth + 1];
};

// Half-widths up to kMaxFixedHalfWidth keep the whole sum of an output in registers.
template <int H>
__attribute__((always_inline)) inline void ConvolveFixedBody(const Run& inRun, const double* inKernel, int inCount,
                                                             float* __restrict outValues) {
  double right[H + 1], left[H + 1];
  const float* __restrict after[H + 1];
  const float* __restrict before[H + 1];
  for (int j = 1; j <= H; ++j) {
    right[j] = inKernel[j];
    left[j] = inKernel[-j];
    after[j] = inRun.mAfter[j];
    before[j] = inRun.mBefore[j];
  }
  const float* __restrict centre = inRun.mCentre;
  const double k0 = inKernel[0];
  for (int x = 0; x < inCount; ++x) {
    double sum = double(centre[x]) * k0;
    for (int j = 1; j <= H; ++j) sum += double(after[j][x]) * right[j] + double(before[j][x]) * left[j];
    outValues[x] = float(sum);
  }
}

template <int H>
void ConvolveFixed(const Run& inRun, const double* inKernel, int inCount, float* outValues) {
  ConvolveFixedBody<H>(inRun, inKernel, inCount, outValues);
}

// The same loop four doubles wide; without fused multiply-add every lane rounds as the plain one.
template <int H>
VEK_AVX2 void ConvolveFixedAVX2(const Run& inRun, const double* inKernel, int inCount,
                                float* outValues) {
  ConvolveFixedBody<H>(inRun, inKernel, inCount, outValues);
}

const bool kConvolverHasAVX2 = CpuHasAVX2();

template <int H>
void ConvolveFixedBest(const Run& inRun, const double* inKernel, int inCount, float* outValues) {
  if (kConvolverHasAVX2) {
    ConvolveFixedAVX2<H>(inRun, inKernel, inCount, outValues);
  } else {
    ConvolveFixed<H>(inRun, inKernel, inCount, outValues);
  }
}

}  // namespace

void MyConvolver::ConvolveRun(const float* inCentre, int64_t inStep, int inCount, double* ioSums, float* outValues) const {
  const int h = mHalfWidth;
  if (h <= kMaxFixedHalfWidth) {
    Run run;
    run.mCentre = inCentre;
    for (int j = 1; j <= h; ++j) {
      run.mAfter[j] = inCentre + j * inStep;
      run.mBefore[j] = inCentre - j * inStep;
    }
    switch (h) {
      case 0: return ConvolveFixedBest<0>(run, mCentre, inCount, outValues);
      case 1: return ConvolveFixedBest<1>(run, mCentre, inCount, outValues);
      case 2: return ConvolveFixedBest<2>(run, mCentre, inCount, outValues);
      case 3: return ConvolveFixedBest<3>(run, mCentre, inCount, outValues);
      case 4: return ConvolveFixedBest<4>(run, mCentre, inCount, outValues);
      default: break;
    }
  }
  // Wider kernels keep the sums in a row of doubles, one pair of products at a time.
  for (int x = 0; x < inCount; ++x) ioSums[x] = double(inCentre[x]) * mCentre[0];
  for (int j = 1; j <= h; ++j) {
    const double right = mCentre[j], left = mCentre[-j];
    const float* after = inCentre + j * inStep;
    const float* before = inCentre - j * inStep;
    for (int x = 0; x < inCount; ++x) ioSums[x] += double(after[x]) * right + double(before[x]) * left;
  }
  for (int x = 0; x < inCount; ++x) outValues[x] = float(ioSums[x]);
}

bool MyConvolver::ApplyToRun(const float* inCentre, int64_t inStep, int inCount, float* outValues) const {
  if (inCount <= 0) return true;
  // Only kernels too wide for registers need the row of sums; it is kept per thread.
  thread_local std::vector<double> sums;
  if (mHalfWidth > kMaxFixedHalfWidth && sums.size() < size_t(inCount)) {
    try {
      sums.resize(size_t(inCount));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  ConvolveRun(inCentre, inStep, inCount, sums.data(), outValues);
  return true;
}

// The sums of kernels too wide for registers are the routine's, kept from claim to claim.
void MyConvolver::HorizontalClaims(int) {
  std::vector<double> sums;
  ForEachClaimedRow(mNextBand, mBandCount, 1, [&](int band) { HorizontalBand(band, sums); });
}

void MyConvolver::VerticalClaims(int) {
  std::vector<double> sums;
  ForEachClaimedRow(mNextBand, mBandCount, 1, [&](int band) { VerticalBand(band, sums); });
}

void MyConvolver::HorizontalBand(int inBand, std::vector<double>& ioSums) {
  const int h = mHalfWidth;
  const int y0 = int(int64_t(inBand) * mHeight / mBandCount);
  const int y1 = int(int64_t(inBand + 1) * mHeight / mBandCount);
  const int inner = std::max(mWidth - 2 * h, 0);
  if (h > kMaxFixedHalfWidth) ioSums.resize(size_t(inner));
  for (int y = y0; y < y1; ++y) {
    float* out = DestinationRow(y);
    if (inner == 0) {
      std::memset(out, 0, sizeof(float) * size_t(mWidth));
      continue;
    }
    std::memset(out, 0, sizeof(float) * size_t(h));
    std::memset(out + h + inner, 0, sizeof(float) * size_t(h));
    ConvolveRun(SourceRow(y) + h, 1, inner, ioSums.data(), out + h);
  }
}

void MyConvolver::VerticalBand(int inBand, std::vector<double>& ioSums) {
  const int h = mHalfWidth;
  const int y0 = int(int64_t(inBand) * mHeight / mBandCount);
  const int y1 = int(int64_t(inBand + 1) * mHeight / mBandCount);
  // Source rows are mSourceStride bytes apart: a whole number of floats for a "Float32" image.
  const int64_t step = mSourceStride / int64_t(sizeof(float));
  if (h > kMaxFixedHalfWidth) ioSums.resize(size_t(mWidth));
  for (int y = y0; y < y1; ++y) {
    // Rows within h of the top or bottom have no whole window.
    if (y < h || y >= mHeight - h)
      std::memset(DestinationRow(y), 0, sizeof(float) * size_t(mWidth));
    else
      ConvolveRun(SourceRow(y), step, mWidth, ioSums.data(), DestinationRow(y));
  }
}

std::unique_ptr<Convolver> CreateGaussianDerivativeConvolver(double inSigma) {
  if (!(inSigma > 0.0) || !std::isfinite(inSigma)) return nullptr;
  const double count = std::ceil(2.5 * inSigma);
  // A kernel wider than any image would only make zeros; its taps would not fit in memory either.
  if (count > double(1 << 24)) return nullptr;
  std::vector<double> taps(static_cast<size_t>(count));
  for (size_t d = 0; d < taps.size(); ++d) {
    const double x = double(d);
    taps[d] = x * std::exp(-x * x / (2.0 * inSigma * inSigma));
  }
  return std::unique_ptr<Convolver>(new (std::nothrow) MyConvolver(taps, false));
}

}  // namespace vek::gfx
