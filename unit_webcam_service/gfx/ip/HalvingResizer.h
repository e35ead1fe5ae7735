// The halving resizers: each destination side is (source side + 1) / 2, and each destination pixel
// is made from the source pixels around the even source pixel (2x, 2y), with missing neighbours
// repeating the edge. They differ only in that kernel:
//   kCorner  [1 2 1] by [1 2 1] around the even pixel: (sum + 8) >> 4;
//   kCentre  the rounded mean of the 2 by 2 block (2x .. 2x+1, 2y .. 2y+1): (sum + 2) >> 2;
//   kCross   four neighbours once and the even pixel four times: (sum + 4) >> 3;
//   kMax     the largest value (per channel) of the 2 by 2 block.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

namespace vek::ip {

enum class HalvingKernel { kCorner, kCentre, kCross, kMax };

// Made for a source size.
template <class I, HalvingKernel K>
class HalvingResizer : public Resizer<I> {
public:
  HalvingResizer(int inSrcWidth, int inSrcHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

private:
  int mSrcWidth;
  int mSrcHeight;
};

template <class I>
using LinearCornerResizer = HalvingResizer<I, HalvingKernel::kCorner>;
template <class I>
using LinearCentreResizer = HalvingResizer<I, HalvingKernel::kCentre>;
template <class I>
using Down11411Resizer = HalvingResizer<I, HalvingKernel::kCross>;
template <class I>
using MaxOfResizer = HalvingResizer<I, HalvingKernel::kMax>;

extern template class HalvingResizer<GreyImage, HalvingKernel::kCorner>;
extern template class HalvingResizer<RGBImage, HalvingKernel::kCorner>;
extern template class HalvingResizer<GreyImage, HalvingKernel::kCentre>;
extern template class HalvingResizer<RGBImage, HalvingKernel::kCentre>;
extern template class HalvingResizer<GreyImage, HalvingKernel::kCross>;
extern template class HalvingResizer<RGBImage, HalvingKernel::kCross>;
extern template class HalvingResizer<GreyImage, HalvingKernel::kMax>;
extern template class HalvingResizer<RGBImage, HalvingKernel::kMax>;

}  // namespace vek::ip
