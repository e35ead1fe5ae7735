// Maps the positions of one axis (columns, rows or channel values) onto a smaller number of bins,
// each position blending its two nearest bin centres or snapping to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

struct BinInterpolationEntry {
  int32_t mCount = 1;      // 1 or 2 bins touched
  int32_t mIndex0 = 0;     // first bin times the axis stride
  int32_t mIndex1 = 0;     // second bin times the axis stride (when mCount is 2)
  float mWeight0 = 1.0f;
  float mWeight1 = 0.0f;
  int32_t mNearest = 0;    // nearest bin, not multiplied by the stride
};

// Fills one entry per position (inLength of them) for inBins bins and returns inBins * inStride,
// the stride of the next axis, so calls chain and the last result is the cell count.
int32_t BuildBinInterpolation(std::vector<BinInterpolationEntry>& outTable, int32_t inLength, int32_t inBins,
                              int32_t inStride);

}  // namespace vek::gfx
