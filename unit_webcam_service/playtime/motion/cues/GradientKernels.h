// The one-dimensional kernels of the image gradient: a derivative kernel and a smoothing kernel of
// a given length. Lengths 3, 5 and 7 have fixed integer taps; other lengths get a sampled Gaussian
// derivative from (sigma, b, from, to).
#pragma once

#include <cstdint>

namespace vek::gfx {

// Fill inLength taps. Nothing is written for a length below 1.
void MakeDerivativeKernel(float inSigma, float inB, float inFrom, float inTo, int32_t inLength, float* outTaps);
void MakeSmoothingKernel(float inSigma, float inB, float inFrom, float inTo, int32_t inLength, float* outTaps);

}  // namespace vek::gfx
