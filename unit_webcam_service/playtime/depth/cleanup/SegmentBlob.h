// One segment of the blobber: its centre, mean colour with its depth, the sums it is averaged
// from and its half-open box.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct SegmentBlob {
  int32_t mX = 0;
  int32_t mY = 0;
  uint8_t mColour[3] = {0, 0, 0};
  uint8_t mDepth = 0;
  int32_t mSumX = 0;
  int32_t mSumY = 0;
  int32_t mSumC0 = 0;
  int32_t mSumC1 = 0;
  int32_t mSumC2 = 0;
  int32_t mCount = 0;
  int32_t mX0 = 0;
  int32_t mY0 = 0;
  int32_t mX1 = 0;
  int32_t mY1 = 0;
};

static_assert(sizeof(SegmentBlob) == 13 * 4, "thirteen fields of four bytes");

}  // namespace vek::gfx
