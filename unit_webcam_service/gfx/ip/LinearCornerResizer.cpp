#include "unit_webcam_service/gfx/ip/LinearCornerResizer.h"

#include <algorithm>

namespace vek::ip {

template <class I>
LinearCornerResizer<I>::LinearCornerResizer(int inSrcWidth, int inSrcHeight) : mSrcWidth(inSrcWidth), mSrcHeight(inSrcHeight) {}

template <class I>
bool LinearCornerResizer<I>::Resize(const I& inSource, I& ioDestination) {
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
      for (int c = 0; c < C; ++c) {
        const uint32_t above = up[l + c] + 2u * up[m + c] + up[r + c];
        const uint32_t middle = centre[l + c] + 2u * centre[m + c] + centre[r + c];
        const uint32_t below = down[l + c] + 2u * down[m + c] + down[r + c];
        out[x * C + c] = static_cast<E>((above + 2 * middle + below + 8) >> 4);
      }
    }
  }
  return true;
}

template class LinearCornerResizer<GreyImage>;
template class LinearCornerResizer<RGBImage>;

}  // namespace vek::ip
