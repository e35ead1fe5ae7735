#include "unit_webcam_service/gfx/ip/NearestPixel.h"

#include <type_traits>

namespace vek::ip {

template <class I, int kStart>
NearestPixel<I, kStart>::NearestPixel(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight)
    : mSrcWidth(inSrcWidth),
      mSrcHeight(inSrcHeight),
      mDstWidth(inDstWidth),
      mDstHeight(inDstHeight),
      mColumns(NearestPixelSteps(inSrcWidth, inDstWidth, kStart != 0)),
      mRows(NearestPixelSteps(inSrcHeight, inDstHeight, kStart != 0)) {}

template <class I, int kStart>
bool NearestPixel<I, kStart>::Resize(const I& inSource, I& ioDestination) {
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, mDstWidth, mDstHeight)) return false;
  using P = std::remove_cv_t<std::remove_reference_t<decltype(*inSource.GetPixels())>>;
  for (int y = 0; y < mDstHeight; ++y) {
    const P* source = inSource.GetRow(mRows.mStart + y * mRows.mStep) + mColumns.mStart;
    P* out = ioDestination.GetRow(y);
    const int step = mColumns.mStep;
    for (int x = 0; x < mDstWidth; ++x) out[x] = source[x * step];
  }
  return true;
}

template class NearestPixel<GreyImage, 0>;
template class NearestPixel<GreyImage, 1>;
template class NearestPixel<RGBImage, 0>;
template class NearestPixel<RGBImage, 1>;

}  // namespace vek::ip
