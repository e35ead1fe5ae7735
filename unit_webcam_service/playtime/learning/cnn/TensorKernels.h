// The inner loops of the network's layers, each in an SSE2 form and a plain form of identical
// results (integer sums wrap modulo 2^32 in both, as the vector adds do; float sums keep one order).
#pragma once

#include <cstdint>

namespace vek {

// Whether the plain forms run: set by VEK_PLAIN_KERNELS (anything but "" or "0") or by the setter,
// which tests and benchmarks use to compare the two forms in one process.
bool UsePlainTensorKernels();
void SetPlainTensorKernels(bool inPlain);

// The outC outputs of one pixel from a patch of P values (P a multiple of 4). Four at once: weights
// in groups of four outputs and four positions (16 elements per group pair); otherwise P weights per
// output. Fixed point: the int32 bias is in accumulator units and the sum is shifted right by inShift.
void ConvolvePixelFixed(const int16_t* inPatch, const int8_t* inWeights, const int32_t* inBias, int32_t inP,
                        int32_t inOutputs, int32_t inShift, bool inReLU, bool inFourAtOnce, int16_t* outValues,
                        bool inPlain);
// The four-at-once form of two pixels at once over weights widened to int16 (same layout), as the
// vector path runs it; the results equal two calls of ConvolvePixelFixed.
void ConvolveTwoPixelsFixed(const int16_t* inPatch0, const int16_t* inPatch1, const int16_t* inWideWeights,
                            const int32_t* inBias, int32_t inP, int32_t inOutputs, int32_t inShift, bool inReLU,
                            int16_t* outValues0, int16_t* outValues1);
void ConvolvePixelFloat(const float* inPatch, const float* inWeights, const float* inBias, int32_t inP,
                        int32_t inOutputs, bool inReLU, bool inFourAtOnce, float* outValues);

// ioValues[i] = max(ioValues[i], inValues[i]).
void MaxFixed(int16_t* ioValues, const int16_t* inValues, int32_t inCount, bool inPlain);
// a + b clamped to +-32767, negatives to 0 with inReLU.
void AddFixed(const int16_t* inA, const int16_t* inB, int16_t* outSum, int32_t inCount, bool inReLU, bool inPlain);

}  // namespace vek
