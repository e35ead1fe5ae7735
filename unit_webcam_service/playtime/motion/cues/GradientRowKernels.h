// The row kernels of the image gradient, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and its AVX2 twin. The lanes are neighbouring
// pixels and each lane adds the same products in the same order, so both give the same floats.
// The twins are called only where CpuHasAVX2 answers yes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// One row through a kernel of 2r + 1 taps: out[x] for r <= x < width - r, tap by tap so that each
// pixel's sum runs in tap order from 0; the r columns at each side are 0.
void FilterRowPlain(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow);

// The row-filtered rows one channel's column pass sums: tap t weighs row t, which lies in slot
// (first + t) % taps of the ring (rows of the image's width, one slot per tap). No taps makes the
// channel 0.
struct RingTaps {
  const float* ring = nullptr;
  int taps = 0;
  int first = 0;
  const float* kernel = nullptr;
};

// Columns inFrom up to inWidth of one destination row of three-float pixels: channel 0 the column
// sum of inX, channel 1 that of inY, each tap by tap in tap order from 0; channel 2 the magnitude
// of the two at columns inMagnitudeFrom up to inMagnitudeTo and 0 elsewhere. ioLargest is raised
// to the largest of those magnitudes.
void GradientRowPlain(const RingTaps& inX, const RingTaps& inY, int inFrom, int inWidth, int inMagnitudeFrom,
                      int inMagnitudeTo, float& ioLargest, float* outPixels);

// The third float of each of inCount three-float pixels from pixel inFrom on becomes
// (v - inMinimum) x inScale; the other two are kept.
void NormaliseThirdPlain(float* ioPixels, int inFrom, int inCount, float inMinimum, float inScale);

#if defined(__x86_64__)
void FilterRowAVX2(const uint8_t* inGrey, int inWidth, const float* inKernel, int inRadius, float* outRow);
// Whole blocks of eight pixels of GradientRowPlain from column 0; answers how many columns it did.
int GradientRowAVX2(const RingTaps& inX, const RingTaps& inY, int inWidth, int inMagnitudeFrom, int inMagnitudeTo,
                    float& ioLargest, float* outPixels);
// Whole blocks of eight pixels of NormaliseThirdPlain, the third lanes picked by masks; answers how
// many pixels it did.
int NormaliseThirdAVX2(float* ioPixels, int inCount, float inMinimum, float inScale);
#endif

}  // namespace vek::gfx
