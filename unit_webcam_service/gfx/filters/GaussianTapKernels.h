// The weighted sum of the Gaussian blur, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): the plain row function and beside it its AVX2 twin, which covers the start of
// the row and says how far it got; the plain function does the rest. Each lane is one float of the
// row, summed in double tap by tap and multiplied as the plain form does, so both give the same
// floats.
#pragma once

#include <cstdint>

namespace vek::gfx {

// outRow[i] = float((0.0 + double(inRows[0][i]) * inWeights[0] + ... + double(inRows[n-1][i]) *
// inWeights[n-1]) * inNorm) for inFrom <= i < inTo, the products added in tap order.
void GaussianTapsPlain(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                       int32_t inFrom, int32_t inTo, float* outRow);

#if defined(__x86_64__)
// GaussianTapsPlain from 0 up to the last multiple of 4 floats within inCount; returns that end.
int32_t GaussianTapsAVX2(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                         int32_t inCount, float* outRow);
#endif

// The kernels of this processor: the twin for what it covers, the plain function for the rest.
void GaussianTaps(const float* const* inRows, const double* inWeights, int32_t inTaps, double inNorm,
                  int32_t inCount, float* outRow);

}  // namespace vek::gfx
