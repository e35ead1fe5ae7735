// Nearest-pixel sampling at a fixed integer step; with kStart set the samples start half a step in,
// so they sit nearer the middle of the pixels they stand for.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"
#include "unit_webcam_service/gfx/ip/ResizerTables.h"

namespace vek::ip {

template <class I, int kStart>
class NearestPixel : public Resizer<I> {
public:
  NearestPixel(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

  NearestSteps GetColumnSteps() const { return mColumns; }
  NearestSteps GetRowSteps() const { return mRows; }

private:
  int mSrcWidth;
  int mSrcHeight;
  int mDstWidth;
  int mDstHeight;
  NearestSteps mColumns;
  NearestSteps mRows;
};

extern template class NearestPixel<GreyImage, 0>;
extern template class NearestPixel<GreyImage, 1>;
extern template class NearestPixel<RGBImage, 0>;
extern template class NearestPixel<RGBImage, 1>;

}  // namespace vek::ip
