// The per-axis tables of the table-driven resizers, built from the source size s and destination
// size d of one axis. A table that cannot be allocated is left empty.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::ip {

// Two source indices and their weights out of 256.
struct LinearTap {
  int32_t mFirst;
  int32_t mFirstWeight;
  int32_t mSecond;
  int32_t mSecondWeight;
  bool operator==(const LinearTap&) const = default;
};

// Four consecutive source indices (clamped to the axis) and their weights out of 65536.
struct CubicTap {
  int32_t mIndex[4];
  int32_t mWeight[4];
};

// The source pixels an output pixel covers, with the weights (out of 256) of the first and last.
struct AreaSpan {
  int32_t mFirst;
  int32_t mLast;
  int32_t mFirstWeight;
  int32_t mLastWeight;
  bool operator==(const AreaSpan&) const = default;
};

// The first source position of the linear and cubic tables by filter code: corner-aligned for
// codes 0 and 2, 0.125 for code 8, else centre-aligned.
double ResizerOffset(int inSource, int inDestination, int inCode);

// The cubic B-spline basis scaled by 65536 and truncated.
int32_t CubicBasis(double inX);

// With code 8 the fractions keep only their top two bits.
std::vector<LinearTap> BuildLinearTable(int inSource, int inDestination, int inCode);
std::vector<CubicTap> BuildCubicTable(int inSource, int inDestination, int inCode);
std::vector<AreaSpan> BuildPixelWeightedTable(int inSource, int inDestination);

// The nearest-pixel step and, when asked for, the start that centres the samples.
struct NearestSteps {
  int32_t mStep;
  int32_t mStart;
};
NearestSteps NearestPixelSteps(int inSource, int inDestination, bool inWithStart);

}  // namespace vek::ip
