// Edge weights of the superpixel graph: how alike two neighbouring segments are.
#pragma once

#include <cstdint>

namespace vek::gfx {

// One segment of a superpixel segmentation: its mean colour (bytes in the input's order), its centre
// and how many pixels it holds; the sums are scratch of an update and zero outside one.
struct SegmentRecord {
  uint8_t mColour[3];
  int32_t mX;
  int32_t mY;
  int32_t mPixelCount;
  int32_t mCount;
  int32_t mSumX;
  int32_t mSumY;
  int32_t mSum[3];
};

class Weighter {
public:
  virtual ~Weighter() = default;
  virtual float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const = 0;
  virtual void SetScale(double inScale) = 0;
};

}  // namespace vek::gfx
