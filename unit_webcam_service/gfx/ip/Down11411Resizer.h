// Halving with the cross kernel: four neighbours once and the even source pixel four times;
// missing neighbours repeat the edge.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

namespace vek::ip {

// Made for a source size; the destination is (side + 1) / 2 on each axis.
template <class I>
class Down11411Resizer : public Resizer<I> {
public:
  Down11411Resizer(int inSrcWidth, int inSrcHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

private:
  int mSrcWidth;
  int mSrcHeight;
};

extern template class Down11411Resizer<GreyImage>;
extern template class Down11411Resizer<RGBImage>;

}  // namespace vek::ip
