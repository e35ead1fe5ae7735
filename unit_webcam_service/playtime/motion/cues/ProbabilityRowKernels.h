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

// The window means of one row of the frame difference. mColumns holds, per channel of each pixel
// (mChannels of them, interleaved), the sum of B - A down the window's mWindowRows rows; the mean at
// x adds the columns x - 2 .. x + 2 that lie in the row and divides by the pixels added, as float.
// A grey difference (one channel) goes into all three floats of the pixel.
struct DifferenceMeanRow {
  const int32_t* mColumns;
  int mChannels;
  int mWidth;
  int mWindowRows;
  float* mOut;
};

// Pixels inFrom up to inTo, sliding the sums along the row from a whole window at inFrom.
void DifferenceMeansPlain(const DifferenceMeanRow& inRow, int inFrom, int inTo);

// The sums of a (2 inRadius + 1)-square window (radius 1 or 2) for outputs inFrom up to inCount,
// each added up in the window's row-major order from 0: inRows[dy][x + j] is window pixel (j, dy)
// of output x.
void WindowSumsPlain(int inRadius, const float* const* inRows, float* outSums, int inFrom, int inCount);

void PixelTermsPlain(const ProbabilityPixelTerms& inRow, int inFrom);
void MeasureRowPlain(const ProbabilityMeasureRow& inRow, int inFrom);
// The probability of each measure (weighted difference, lower, upper; three floats a pixel) as a
// byte 0..255 or, with outFloats, a float 0..1.
void ProbabilityRowPlain(const float* inMeasures, int inFrom, int inTo, uint8_t* outBytes, float* outFloats);

#if defined(__x86_64__)
// From inFrom, whole blocks of eight pixels whose windows lie in the row, up to inTo; answers where
// it stopped.
int DifferenceMeansAVX2(const DifferenceMeanRow& inRow, int inFrom, int inTo);
int WindowSumsAVX2(int inRadius, const float* const* inRows, float* outSums, int inCount);
int PixelTermsAVX2(const ProbabilityPixelTerms& inRow);
int MeasureRowAVX2(const ProbabilityMeasureRow& inRow);
int ProbabilityRowAVX2(const float* inMeasures, int inWidth, uint8_t* outBytes, float* outFloats);
#endif

}  // namespace vek::gfx
