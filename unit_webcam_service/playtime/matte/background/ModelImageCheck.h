// The input check the per-pixel models share: a picture of another size is refused, and one of
// another pixel size too, which is the caller's mistake and asserts in debug builds (release
// builds refuse it: its rows would be read out of bounds).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/Diagnostics.h"

#include <cstdint>

namespace vek::gfx {

inline bool AcceptsModelImage(const Image& inImage, int inBytesPerPixel, int64_t inWidth, int64_t inHeight) {
  if (!inImage.IsValid() || inImage.GetPixels() == nullptr) return false;
#ifndef NDEBUG
  VEK_ASSERT(inImage.GetBytesPerPixel() == inBytesPerPixel);
#endif
  return inImage.GetBytesPerPixel() == inBytesPerPixel && int64_t(inImage.GetWidth()) == inWidth &&
         int64_t(inImage.GetHeight()) == inHeight;
}

}  // namespace vek::gfx
