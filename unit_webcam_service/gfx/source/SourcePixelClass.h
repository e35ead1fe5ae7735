// The pixel class that resamples or halves a pixel format in image-source chains: channels are
// treated alike, so formats that differ only in channel order share a class.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include "vek/PixelFormat.h"

#include <type_traits>

namespace vek::gfx {

// inMake(std::type_identity<P>{}) for the class P serving inFormat; null for formats without one.
template <class Make>
ImageSourcePtr WithSourcePixelClass(int inFormat, Make&& inMake) {
  switch (inFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA: return inMake(std::type_identity<PixelRGBA>{});
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV: return inMake(std::type_identity<PixelRGB>{});
    case PixelFormat_RGB565: return inMake(std::type_identity<PixelRGB565>{});
    case PixelFormat_UInt8: return inMake(std::type_identity<PixelUInt8>{});
    case PixelFormat_UInt16: return inMake(std::type_identity<PixelUInt16>{});
    case PixelFormat_Alpha8: return inMake(std::type_identity<PixelAlpha8>{});
    case PixelFormat_RGBA16:
    case PixelFormat_BGRA16: return inMake(std::type_identity<PixelRGBA16>{});
    case PixelFormat_RGB16:
    case PixelFormat_BGR16: return inMake(std::type_identity<PixelRGB16>{});
    case PixelFormat_Float32: return inMake(std::type_identity<PixelFloat32>{});
    case PixelFormat_RGBA32f: return inMake(std::type_identity<PixelRGBA32f>{});
    case PixelFormat_RGB32f: return inMake(std::type_identity<PixelRGB32f>{});
    case PixelFormat_Double64: return inMake(std::type_identity<PixelDouble64>{});
    case PixelFormat_GreyAlpah32f: return inMake(std::type_identity<PixelGreyAlpah32f>{});
    case PixelFormat_2D32f: return inMake(std::type_identity<Pixel2D32f>{});
    case PixelFormat_GreyAlpah8: return inMake(std::type_identity<PixelGreyAlpah8>{});
    default: return nullptr;
  }
}

// The fifteen classes, for explicit instantiation.
#define VEK_SOURCE_PIXEL_CLASSES(X)                                                                        \
  X(PixelRGBA) X(PixelRGB) X(PixelRGB565) X(PixelUInt8) X(PixelUInt16) X(PixelAlpha8) X(PixelRGBA16)        \
      X(PixelRGB16) X(PixelFloat32) X(PixelRGBA32f) X(PixelRGB32f) X(PixelDouble64) X(PixelGreyAlpah32f)   \
          X(Pixel2D32f) X(PixelGreyAlpah8)

}  // namespace vek::gfx
