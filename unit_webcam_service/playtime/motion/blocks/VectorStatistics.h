// Summaries of a block motion field (an "RGB32f" image of (x, y, weight) per block): the most
// common vector, and how far the vectors typically lie from a reference, ignoring the most extreme
// 5 percent at either end. Only interior entries (not on the 1-pixel border) with a positive weight
// take part; vectors are binned by their components rounded to whole pixels.
#pragma once

#include <cmath>

namespace vek::gfx {

class Image;

// The exact vector of the last entry that fell into the fullest bin; (0, 0) without entries.
// Entries with a missing component are left out.
void DominantVector(const Image& inVectors, double& outX, double& outY);

// 255 / (largest - smallest) of the typical distances of the entries from (inRefX, inRefY), or -1
// when the entries fall into a single bin or the two distances coincide. outSmallest and
// outLargest are written only when they are reached; callers initialise them.
double VectorDistanceRange(const Image& inVectors, double inRefX, double inRefY, double& outSmallest,
                           double& outLargest);

// Longest first, for records that begin with the two doubles x and y.
template <class T>
bool VectorLengthGreater(const T& inA, const T& inB) {
  return std::sqrt(inA.x * inA.x + inA.y * inA.y) > std::sqrt(inB.x * inB.x + inB.y * inB.y);
}

}  // namespace vek::gfx
