#include "unit_webcam_service/playtime/motion/cues/GradientKernels.h"

#include <cmath>

namespace vek::gfx {

namespace {

// The fixed kernels, stored as integers and divided as float by their divisor.
struct FixedKernel {
  int32_t length;
  int16_t derivative[7];
  int16_t derivativeDivisor;
  int16_t smoothing[7];
  int16_t smoothingDivisor;
};

constexpr FixedKernel kFixedKernels[] = {
    {3, {-1, 0, 1}, 2, {1, 2, 1}, 4},
    {5, {-1, -2, 0, 2, 1}, 6, {1, 2, 4, 2, 1}, 10},
    {7, {-1, -2, -4, 0, 4, 2, 1}, 14, {1, 2, 4, 8, 4, 2, 1}, 22},
};

const FixedKernel* FindFixed(int32_t inLength) {
  for (const FixedKernel& kernel : kFixedKernels)
    if (kernel.length == inLength) return &kernel;
  return nullptr;
}

// The sampled Gaussian derivative both generators use for the lengths without fixed taps, with
// the mean of the taps taken away.
void SampledGaussianDerivative(float inSigma, float inB, float inFrom, float inTo, int32_t inLength, float* outTaps) {
  const double kTwoPi = 6.2831852;
  const double step = inLength > 1 ? (double(inTo) - double(inFrom)) / double(inLength - 1) : 0.0;
  const double sigma = inSigma, b = inB;
  const double norm = kTwoPi * b * b * b * sigma * sigma * sigma * sigma;
  double sum = 0.0;
  for (int32_t i = 0; i < inLength; ++i) {
    const double x = double(inFrom) + double(i) * step;
    outTaps[i] = float(-1000.0 * x * std::exp(-x * x / (2.0 * sigma * sigma * b * b)) / norm);
    sum += outTaps[i];
  }
  const float mean = float(sum / double(inLength));
  for (int32_t i = 0; i < inLength; ++i) outTaps[i] -= mean;
}

}  // namespace

void MakeDerivativeKernel(float inSigma, float inB, float inFrom, float inTo, int32_t inLength, float* outTaps) {
  if (inLength < 1 || outTaps == nullptr) return;
  if (const FixedKernel* fixed = FindFixed(inLength)) {
    for (int32_t i = 0; i < inLength; ++i) outTaps[i] = float(fixed->derivative[i]) / float(fixed->derivativeDivisor);
    return;
  }
  SampledGaussianDerivative(inSigma, inB, inFrom, inTo, inLength, outTaps);
}

void MakeSmoothingKernel(float inSigma, float inB, float inFrom, float inTo, int32_t inLength, float* outTaps) {
  if (inLength < 1 || outTaps == nullptr) return;
  if (const FixedKernel* fixed = FindFixed(inLength)) {
    for (int32_t i = 0; i < inLength; ++i) outTaps[i] = float(fixed->smoothing[i]) / float(fixed->smoothingDivisor);
    return;
  }
  SampledGaussianDerivative(inSigma, inB, inFrom, inTo, inLength, outTaps);
}

}  // namespace vek::gfx
