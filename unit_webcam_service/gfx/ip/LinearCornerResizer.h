// Halving with the [1 2 1] by [1 2 1] kernel around each even source pixel; missing neighbours
// repeat the edge.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

namespace vek::ip {

// Made for a source size; the destination is (side + 1) / 2 on each axis.
template <class I>
class LinearCornerResizer : public Resizer<I> {
public:
  LinearCornerResizer(int inSrcWidth, int inSrcHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

private:
  int mSrcWidth;
  int mSrcHeight;
};

extern template class LinearCornerResizer<GreyImage>;
extern template class LinearCornerResizer<RGBImage>;

}  // namespace vek::ip
