// Halving by the largest value (per channel) of each 2 by 2 block; a block cut by an odd edge
// repeats the edge.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

namespace vek::ip {

// Made for a source size; the destination is (side + 1) / 2 on each axis.
template <class I>
class MaxOfResizer : public Resizer<I> {
public:
  MaxOfResizer(int inSrcWidth, int inSrcHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

private:
  int mSrcWidth;
  int mSrcHeight;
};

extern template class MaxOfResizer<GreyImage>;
extern template class MaxOfResizer<RGBImage>;

}  // namespace vek::ip
