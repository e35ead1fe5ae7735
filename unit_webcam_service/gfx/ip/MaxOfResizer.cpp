#include "unit_webcam_service/gfx/ip/MaxOfResizer.h"

#include <algorithm>

namespace vek::ip {

template <class I>
MaxOfResizer<I>::MaxOfResizer(int inSrcWidth, int inSrcHeight) : mSrcWidth(inSrcWidth), mSrcHeight(inSrcHeight) {}

template <class I>
bool MaxOfResizer<I>::Resize(const I& inSource, I& ioDestination) {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  const int width = (mSrcWidth + 1) / 2;
  const int height = (mSrcHeight + 1) / 2;
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, width, height)) return false;
  for (int y = 0; y < height; ++y) {
    const E* top = ElementRow(inSource, 2 * y);
    const E* bottom = ElementRow(inSource, std::min(2 * y + 1, mSrcHeight - 1));
    E* out = ElementRow(ioDestination, y);
    for (int x = 0; x < width; ++x) {
      const int l = 2 * x * C;
      const int r = std::min(2 * x + 1, mSrcWidth - 1) * C;
      for (int c = 0; c < C; ++c)
        out[x * C + c] = std::max(std::max(top[l + c], top[r + c]), std::max(bottom[l + c], bottom[r + c]));
    }
  }
  return true;
}

template class MaxOfResizer<GreyImage>;
template class MaxOfResizer<RGBImage>;

}  // namespace vek::ip
