// Pictures a stage keeps from frame to frame and writes whole: written in their own pixels while no
// other image holds them, so once the sizes settle a frame allocates nothing.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <span>

namespace vek::gfx {

// ioImage at the size and format in pixels only it holds: its own when it already holds them alone
// at that layout, else new storage (the old pixels are not kept). True when it has pixels.
inline bool AllocateOwn(Image& ioImage, uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  if (!ioImage.HoldsStorageAlone()) ioImage.Reset();
  ioImage.Allocate(inWidth, inHeight, inFormat);
  return ioImage.IsValid() && ioImage.GetPixels() != nullptr;
}

// Of pictures kept in turn while earlier ones may still be held downstream: the first that no other
// image holds (an empty one counts), else the last.
inline Image& FirstUnheld(std::span<Image> inImages) {
  for (Image& image : inImages)
    if (!image.IsValid() || image.HoldsStorageAlone()) return image;
  return inImages.back();
}

}  // namespace vek::gfx
