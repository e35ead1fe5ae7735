#include "unit_webcam_service/gfx/ip/HalvingResizer.h"

#include <algorithm>

namespace vek::ip {

template <class I, HalvingKernel K>
HalvingResizer<I, K>::HalvingResizer(int inSrcWidth, int inSrcHeight) : mSrcWidth(inSrcWidth), mSrcHeight(inSrcHeight) {}

template <class I, HalvingKernel K>
bool HalvingResizer<I, K>::Resize(const I& inSource, I& ioDestination) {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  const int width = (mSrcWidth + 1) / 2;
  const int height = (mSrcHeight + 1) / 2;
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, width, height)) return false;
  for (int y = 0; y < height; ++y) {
    // The even row, the rows around it; the 2 by 2 kernels read the even row and the one below.
    const E* up = ElementRow(inSource, std::max(2 * y - 1, 0));
    const E* centre = ElementRow(inSource, 2 * y);
    const E* down = ElementRow(inSource, std::min(2 * y + 1, mSrcHeight - 1));
    E* out = ElementRow(ioDestination, y);
    for (int x = 0; x < width; ++x) {
      const int l = std::max(2 * x - 1, 0) * C;
      const int m = 2 * x * C;
      const int r = std::min(2 * x + 1, mSrcWidth - 1) * C;
      for (int c = 0; c < C; ++c) {
        if constexpr (K == HalvingKernel::kCorner) {
          const uint32_t above = up[l + c] + 2u * up[m + c] + up[r + c];
          const uint32_t middle = centre[l + c] + 2u * centre[m + c] + centre[r + c];
          const uint32_t below = down[l + c] + 2u * down[m + c] + down[r + c];
          out[x * C + c] = static_cast<E>((above + 2 * middle + below + 8) >> 4);
        } else if constexpr (K == HalvingKernel::kCentre) {
          out[x * C + c] =
              static_cast<E>((uint32_t(centre[m + c]) + centre[r + c] + down[m + c] + down[r + c] + 2) >> 2);
        } else if constexpr (K == HalvingKernel::kCross) {
          out[x * C + c] =
              static_cast<E>((uint32_t(centre[l + c]) + centre[r + c] + up[m + c] + down[m + c] + 4u * centre[m + c] + 4) >> 3);
        } else {
          out[x * C + c] = std::max(std::max(centre[m + c], centre[r + c]), std::max(down[m + c], down[r + c]));
        }
      }
    }
  }
  return true;
}

template class HalvingResizer<GreyImage, HalvingKernel::kCorner>;
template class HalvingResizer<RGBImage, HalvingKernel::kCorner>;
template class HalvingResizer<GreyImage, HalvingKernel::kCentre>;
template class HalvingResizer<RGBImage, HalvingKernel::kCentre>;
template class HalvingResizer<GreyImage, HalvingKernel::kCross>;
template class HalvingResizer<RGBImage, HalvingKernel::kCross>;
template class HalvingResizer<GreyImage, HalvingKernel::kMax>;
template class HalvingResizer<RGBImage, HalvingKernel::kMax>;

}  // namespace vek::ip
