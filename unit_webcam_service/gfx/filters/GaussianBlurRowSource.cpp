#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/filters/GaussianBlurColumnSource.h"
#include "unit_webcam_service/gfx/filters/GaussianTapKernels.h"

#include "unit_webcam_service/gfx/source/RotateImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vek::gfx {

int32_t BuildGaussianKernel(double inSigma, int32_t inLength, std::vector<double>& outKernel,
                            std::vector<double>& outEdgeNorm) {
  const int32_t width = std::max(inLength, 0);
  // The reach is 2.5 sigma, never more than the row; one too large for an int is the row.
  const double reach = inSigma * 2.5;
  int64_t d = 0;
  if (reach >= double(std::numeric_limits<int32_t>::max())) d = width;
  else if (reach >= 1.0) d = int64_t(reach);
  d = std::min<int64_t>(d, width);
  const double c = -0.5 / (inSigma * inSigma);
  std::vector<double> weights{std::exp(0.0)};
  double sum = 1.0;
  for (int64_t i = 1; i < d; ++i) {
    const double w = std::exp(double(i * i) * c);
    weights.push_back(w);
    sum = sum + 2.0 * w;
  }
  const int32_t radius = int32_t(weights.size() - 1);
  outKernel.resize(size_t(2 * int64_t(radius) + 1));
  for (int64_t k = 0; k <= 2 * int64_t(radius); ++k)
    outKernel[size_t(k)] = weights[size_t(std::llabs(radius - k))] / sum;
  const double* centre = outKernel.data() + radius;
  outEdgeNorm.resize(size_t(width));
  for (int64_t x = 0; x < width; ++x) {
    const int64_t lo = std::max<int64_t>(x - radius, 0), hi = std::min<int64_t>(x + radius + 1, width);
    double inside = 0.0;
    for (int64_t j = lo; j < hi; ++j) inside += centre[j - x];
    outEdgeNorm[size_t(x)] = 1.0 / inside;
  }
  return radius;
}

template <int Channels>
GaussianBlurRowSource<Channels>::GaussianBlurRowSource(ImageSourcePtr inSource, double inSigma)
    : ImageSourceHelper(std::move(inSource)) {
  const int32_t width = std::max(mSource->GetWidth(), 0);
  SizeRowBuffer(width, std::max(GetBytesPerPixel(mSource->GetFormat()), 0));
  mRadius = BuildGaussianKernel(inSigma, width, mKernel, mEdgeNorm);
  mCentre = mKernel.data() + mRadius;
  mTaps.resize(mKernel.size());
}

template <int Channels>
GaussianBlurRowSource<Channels>::GaussianBlurRowSource(ImageSourcePtr inSource, const GaussianBlurRowSource& inOther)
    : ImageSourceHelper(std::move(inSource)),
      mRadius(inOther.mRadius),
      mKernel(inOther.mKernel),
      mCentre(mKernel.data() + mRadius),
      mEdgeNorm(inOther.mEdgeNorm),
      mTaps(inOther.mTaps.size()) {
  mRowBuffer.resize(inOther.mRowBuffer.size());
}

template <int Channels>
ImageSourcePtr GaussianBlurRowSource<Channels>::Clone() const {
  ImageSourcePtr source = mSource->Clone();
  if (!source) return nullptr;
  return ImageSourcePtr(new GaussianBlurRowSource(std::move(source), *this));
}

template <int Channels>
void GaussianBlurRowSource<Channels>::ReadRow(int inY, void* outRow) {
  const int64_t width = int64_t(mEdgeNorm.size());
  float* out = static_cast<float*>(outRow);
  const float* in = reinterpret_cast<const float*>(mSource->GetRow(inY));
  if (!in) {
    std::memset(outRow, 0, size_t(width) * Channels * sizeof(float));
    return;
  }
  const int64_t r = mRadius;
  const double* centre = mCentre;
  // The columns whose taps all lie inside the row, without the clipping.
  const int64_t innerBegin = std::min(r, width), innerEnd = std::max(width - r, innerBegin);
  auto clipped = [&](int64_t inX) {
    const int64_t lo = std::max<int64_t>(inX - r, 0), hi = std::min<int64_t>(inX + r + 1, width);
    double acc[Channels] = {};
    for (int64_t j = lo; j < hi; ++j) {
      const double w = centre[j - inX];
      for (int c = 0; c < Channels; ++c) acc[c] += double(in[j * Channels + c]) * w;
    }
    for (int c = 0; c < Channels; ++c) out[inX * Channels + c] = float(acc[c] * mEdgeNorm[size_t(inX)]);
  };
  for (int64_t x = 0; x < innerBegin; ++x) clipped(x);
  if (innerEnd > innerBegin) {
    // Inside the row every column has all taps and the same factor.
    for (int64_t k = 0; k <= 2 * r; ++k) mTaps[size_t(k)] = in + (innerBegin - r + k) * Channels;
    GaussianTaps(mTaps.data(), mKernel.data(), int32_t(2 * r + 1), mEdgeNorm[size_t(innerBegin)],
                 int32_t((innerEnd - innerBegin) * Channels), out + innerBegin * Channels);
  }
  for (int64_t x = innerEnd; x < width; ++x) clipped(x);
}

template class GaussianBlurRowSource<1>;
template class GaussianBlurRowSource<2>;
template class GaussianBlurRowSource<3>;
template class GaussianBlurRowSource<4>;

ImageSourcePtr MakeGaussianBlurRowSource(ImageSourcePtr inSource, double inSigma) {
  if (!inSource) return nullptr;
  if (GetPixelFormatChannelType(inSource->GetFormat()) != PixelChannelType_Float32) {
    int target;
    switch (GetPixelFormatChannelCount(inSource->GetFormat())) {
      case 2: target = PixelFormat_2D32f; break;
      case 3: target = PixelFormat_RGB32f; break;
      case 4: target = PixelFormat_RGBA32f; break;
      default: target = PixelFormat_Float32; break;
    }
    inSource = MakeFormatSource(std::move(inSource), target);
    if (!inSource) return nullptr;
  }
  switch (GetPixelFormatChannelCount(inSource->GetFormat())) {
    case 1: return ImageSourcePtr(new GaussianBlurRowSource<1>(std::move(inSource), inSigma));
    case 2: return ImageSourcePtr(new GaussianBlurRowSource<2>(std::move(inSource), inSigma));
    case 3: return ImageSourcePtr(new GaussianBlurRowSource<3>(std::move(inSource), inSigma));
    case 4: return ImageSourcePtr(new GaussianBlurRowSource<4>(std::move(inSource), inSigma));
    default: return inSource;
  }
}

ImageSourcePtr CreateGaussianBlurSource(ImageSourcePtr inSource, double inSigmaX, double inSigmaY) {
  if (!inSource) return nullptr;
  if (inSigmaX > 0) inSource = MakeGaussianBlurRowSource(std::move(inSource), inSigmaX);
  if (inSigmaY > 0 && inSource) {
    // Float rows of 1 to 4 channels are blurred down their columns directly, which gives the floats
    // of the row blur of the image turned a quarter turn, turned back.
    const int format = inSource->GetFormat();
    const int channels = GetPixelFormatChannelCount(format);
    if (GetPixelFormatChannelType(format) == PixelChannelType_Float32 && channels >= 1 && channels <= 4)
      return MakeGaussianBlurColumnSource(std::move(inSource), inSigmaY);
    ImageSourcePtr turned = MakeRotateSource(std::move(inSource), 1);
    if (!turned) return nullptr;
    ImageSourcePtr blurred = MakeGaussianBlurRowSource(std::move(turned), inSigmaY);
    if (!blurred) return nullptr;
    return MakeRotateSource(std::move(blurred), 3);
  }
  return inSource;
}

}  // namespace vek::gfx
