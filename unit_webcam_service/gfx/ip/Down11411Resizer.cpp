#include "unit_webcam_service/gfx/ip/Down11411Resizer.h"

#include <algorithm>

namespace vek::ip {

template <class I>
Down11411Resizer<I>::Down11411Resizer(int inSrcWidth, int inSrcHeight) : mSrcWidth(inSrcWidth), mSrcHeight(inSrcHeight) {}

template <class I>
bool Down11411Resizer<I>::Resize(const I& inSource, I& ioDestination) {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  const int width = (mSrcWidth + 1) / 2;
  const int height = (mSrcHeight + 1) / 2;
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, width, height)) return false;
  for (int y = 0; y < height; ++y) {
    const E* up = ElementRow(inSource, std::max(2 * y - 1, 0));
    const E* centre = ElementRow(inSource, 2 * y);
    const E* down = ElementRow(inSource, std::min(2 * y + 1, mSrcHeight - 1));
    E* out = ElementRow(ioDestination, y);
    for (int x = 0; x < width; ++x) {
      const int l = std::max(2 * x - 1, 0) * C;
      const int m = 2 * x * C;
      const int r = std::min(2 * x + 1, mSrcWidth - 1) * C;
      for (int c = 0; c < C; ++c)
        out[x * C + c] =
            static_cast<E>((uint32_t(centre[l + c]) + centre[r + c] + up[m + c] + down[m + c] + 4u * centre[m + c] + 4) >> 3);
    }
  }
  return true;
}

template class Down11411Resizer<GreyImage>;
template class Down11411Resizer<RGBImage>;

}  // namespace vek::ip
