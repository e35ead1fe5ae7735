// The matte and statistics routines of the segmentation family that the context calls.
#pragma once

#include <cstdint>
#include <string>

namespace vek::gfx {

class Image;

struct GreyStats {
  int32_t mCount = 0;
  double mSum = 0.0;
  double mSumSquares = 0.0;
};

// {pixel count, sum, sum of squares} of an 8- or 16-bit grey image (16-bit values scaled by 1/256)
// over rows inFirst to inLast (-1 and -1: all rows).
void CalcGreyStats(const Image& inImage, GreyStats& outStats, int inFirst, int inLast);

// The debug-view code of a "bgDebug" name; 0 for anything else.
int ParseBgDebug(const std::string& inName);

}  // namespace vek::gfx
