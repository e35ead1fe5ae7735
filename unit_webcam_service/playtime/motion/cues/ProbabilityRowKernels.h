// The row kernels of the back/foreground probability, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): each plain row function and its AVX2 twin, which covers the start of the row
// in blocks of eight pixels and answers how far it got; the plain function does the rest. The lanes
// are neighbouring pixels and take the plain loop's single-precision steps in its order, so both
// give the same floats and bytes. The twins are called only where CpuHasAVX2 answers yes.
#pragma once

#include <cstdint>

namespace vek::gfx {

// What each pixel adds to the windows it lies in, from its gradient (three floats a pixel) and its
// frame difference (three floats a pixel): the energy a^2 + b^2, the weighted difference
// |d| sqrt(energy), and a^2, ab, b^2, where a and b are the absolute first two gradient channels
// and d the difference's second channel.
struct ProbabilityPixelTerms {
  const float* mGradient;
  const float* mDifference;
  int mWidth;
  float* mEnergy;
  float* mWeighted;
  float* mXX;
  float* mXY;
  float* mYY;
};

// The measure of each pixel of a row from its window sums (E, S, Sxx, Sxy, Syy, each a row of
// mWidth) over a window of (2 mRadius + 1) columns clipped to the row and mRows rows: the weighted
// difference, the lower and the upper bound, (0, 0, 0) where the rules give no measure.
struct ProbabilityMeasureRow {
  const float* mSums;
  int mWidth;
  int mRadius;
  int mRows;
  float* mWeighted;
  float* mLower;
  float* mUpper;
};

void PixelTermsPlain(const ProbabilityPixelTerms& inRow, int inFrom);
void MeasureRowPlain(const ProbabilityMeasureRow& inRow, int inFrom);
// The probability of each measure (weighted difference, lower, upper; three floats a pixel) as a
// byte 0..255 or, with outFloats, a float 0..1.
void ProbabilityRowPlain(const float* inMeasures, int inFrom, int inTo, uint8_t* outBytes, float* outFloats);

#if defined(__x86_64__)
int PixelTermsAVX2(const ProbabilityPixelTerms& inRow);
int MeasureRowAVX2(const ProbabilityMeasureRow& inRow);
int ProbabilityRowAVX2(const float* inMeasures, int inWidth, uint8_t* outBytes, float* outFloats);
#endif

}  // namespace vek::gfx
