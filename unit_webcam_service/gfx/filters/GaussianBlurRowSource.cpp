#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"

#include "unit_webcam_service/gfx/source/RotateImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vek::gfx {

template <int Channels>
GaussianBlurRowSource<Channels>::GaussianBlurRowSource(ImageSourcePtr inSource, double inSigma)
    : ImageSourceHelper(std::move(inSource)) {
  const int32_t width = std::max(mSource->GetWidth(), 0);
  SizeRowBuffer(width, std::max(GetBytesPerPixel(mSource->GetFormat()), 0));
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
  mRadius = int32_t(weights.size() - 1);
  mKernel.resize(size_t(2 * int64_t(mRadius) + 1));
  for (int64_t k = 0; k <= 2 * int64_t(mRadius); ++k) mKernel[size_t(k)] = weights[size_t(std::llabs(mRadius - k))] / sum;
  mCentre = mKernel.data() + mRadius;
  mEdgeNorm.resize(size_t(width));
  for (int64_t x = 0; x < width; ++x) {
    const int64_t lo = std::max<int64_t>(x - mRadius, 0), hi = std::min<int64_t>(x + mRadius + 1, width);
    double inside = 0.0;
    for (int64_t j = lo; j < hi; ++j) inside += mCentre[j - x];
    mEdgeNorm[size_t(x)] = 1.0 / inside;
  }
}

template <int Channels>
GaussianBlurRowSource<Channels>::GaussianBlurRowSource(ImageSourcePtr inSource, const GaussianBlurRowSource& inOther)
    : ImageSourceHelper(std::move(inSource)),
      mRadius(inOther.mRadius),
      mKernel(inOther.mKernel),
      mCentre(mKernel.data() + mRadius),
      mEdgeNorm(inOther.mEdgeNorm) {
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
  const int64_t taps = 2 * r + 1;
  const double* kernel = mKernel.data();
  for (int64_t x = innerBegin; x < innerEnd; ++x) {
    const float* p = in + (x - r) * Channels;
    double acc[Channels] = {};
    for (int64_t k = 0; k < taps; ++k, p += Channels) {
      const double w = kernel[k];
      for (int c = 0; c < Channels; ++c) acc[c] += double(p[c]) * w;
    }
    const double norm = mEdgeNorm[size_t(x)];
    for (int c = 0; c < Channels; ++c) out[x * Channels + c] = float(acc[c] * norm);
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
    ImageSourcePtr turned = MakeRotateSource(std::move(inSource), 1);
    if (!turned) return nullptr;
    ImageSourcePtr blurred = MakeGaussianBlurRowSource(std::move(turned), inSigmaY);
    if (!blurred) return nullptr;
    return MakeRotateSource(std::move(blurred), 3);
  }
  return inSource;
}

}  // namespace vek::gfx
