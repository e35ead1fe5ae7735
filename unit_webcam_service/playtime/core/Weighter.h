// Edge weights of the superpixel graph: how alike two neighbouring segments are.
#pragma once

#include <cstdint>

namespace vek::gfx {

// What the graph keeps of each segment: its mean colour, then its integer position.
struct SegmentRecord {
  uint8_t mColour[3];
  int32_t mX;
  int32_t mY;
};

class Weighter {
public:
  virtual ~Weighter() = default;
  virtual float Weight(const SegmentRecord& inA, const SegmentRecord& inB) const = 0;
  virtual void SetScale(double inScale) = 0;
};

}  // namespace vek::gfx
