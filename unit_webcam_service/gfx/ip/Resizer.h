// An integer resampler made once for a fixed source and destination size, then applied to frame
// after frame. Everything that depends only on the sizes is worked out when it is made.
#pragma once

#include "unit_webcam_service/gfx/ip/Image.h"

#include <cstdint>

namespace vek::ip {

using GreyImage = Image<unsigned short>;
using RGBImage = Image<TRGB<unsigned char>>;

template <class I>
class Resizer {
public:
  virtual ~Resizer() = default;
  // Resamples inSource into ioDestination, which already has the size the resizer was made for.
  // False, with nothing written, when either image has another size.
  virtual bool Resize(const I& inSource, I& ioDestination) = 0;
};

// What the kernels need to know of a pixel type: its element, how many per pixel, the largest value.
template <class I>
struct PixelTraits;

template <>
struct PixelTraits<GreyImage> {
  using Element = uint16_t;
  static constexpr int kChannels = 1;
  static constexpr uint32_t kMax = 65535;
};

template <>
struct PixelTraits<RGBImage> {
  using Element = uint8_t;
  static constexpr int kChannels = 3;
  static constexpr uint32_t kMax = 255;
};

// The first element of a row, as the channel values the kernels work on.
template <class I>
const typename PixelTraits<I>::Element* ElementRow(const I& inImage, int inY) {
  return reinterpret_cast<const typename PixelTraits<I>::Element*>(inImage.GetRow(inY));
}
template <class I>
typename PixelTraits<I>::Element* ElementRow(I& ioImage, int inY) {
  return reinterpret_cast<typename PixelTraits<I>::Element*>(ioImage.GetRow(inY));
}

// True when both images have the sizes a resizer was made for.
template <class I>
bool HasSizes(const I& inSource, const I& inDestination, int inSrcWidth, int inSrcHeight, int inDstWidth,
              int inDstHeight) {
  return inSource.GetWidth() == inSrcWidth && inSource.GetHeight() == inSrcHeight && inDestination.GetWidth() == inDstWidth &&
         inDestination.GetHeight() == inDstHeight && inSource.GetPixels() && inDestination.GetPixels();
}

}  // namespace vek::ip
