// Halving by the rounded mean of each 2 by 2 block; a block cut by an odd edge repeats the edge.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

namespace vek::ip {

// Made for a source size; the destination is (side + 1) / 2 on each axis.
template <class I>
class LinearCentreResizer : public Resizer<I> {
public:
  LinearCentreResizer(int inSrcWidth, int inSrcHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

private:
  int mSrcWidth;
  int mSrcHeight;
};

extern template class LinearCentreResizer<GreyImage>;
extern template class LinearCentreResizer<RGBImage>;

}  // namespace vek::ip
