// Layout checks and row copies the depth enhancement stages share.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <cstring>

namespace vek::gfx {

inline bool HasEnhanceLayout(const Image& inImage, int32_t inWidth, int32_t inHeight, int32_t inBytesPerPixel) {
  return inImage.IsValid() && inImage.GetPixels() != nullptr && int32_t(inImage.GetWidth()) == inWidth &&
         int32_t(inImage.GetHeight()) == inHeight && inImage.GetBytesPerPixel() == inBytesPerPixel;
}

// Copies the pixel bytes of two images of one layout row by row (their strides may differ).
inline void CopyEnhancePixels(const Image& inFrom, Image& ioTo) {
  if (!ioTo.IsValid() ||
      !HasEnhanceLayout(inFrom, int32_t(ioTo.GetWidth()), int32_t(ioTo.GetHeight()), ioTo.GetBytesPerPixel()))
    return;
  const size_t bytes = size_t(ioTo.GetWidth()) * size_t(ioTo.GetBytesPerPixel());
  for (uint32_t y = 0; y < ioTo.GetHeight(); ++y) std::memcpy(ioTo.GetWritableRow(int(y)), inFrom.GetRow(int(y)), bytes);
}

}  // namespace vek::gfx
