// Sums of grey images and the normalised cross-correlation of two of them. 16-bit grey is read
// divided by 256, so both grey formats are on the 8-bit scale.
#pragma once

#include <cstdint>

namespace vek::gfx {

class Image;

struct GreyStats {
  int32_t mCount = 0;
  double mSum = 0.0;
  double mSumSquares = 0.0;
};

// {pixel count, sum, sum of squares} of a "UInt8" or "UInt16" image over the rows inFirst up to but
// not including inEnd (a negative first row means 0; a negative end, or one beyond the height, the
// height). Any other format, or an empty band, gives {0, 0, 0}.
void CalcGreyStats(const Image& inImage, GreyStats& outStats, int inFirst, int inEnd);

// The Pearson correlation of a and b over the band, in [-1, 1], from their statistics over that
// band and the sum of their products. 0 when it is undefined: an empty band, records of different
// pixel counts, a constant image, or b not of a's size and format.
double GreyCorrelation(const Image& inA, const Image& inB, const GreyStats& inStatsA, const GreyStats& inStatsB,
                       int inFirst, int inEnd);

}  // namespace vek::gfx
