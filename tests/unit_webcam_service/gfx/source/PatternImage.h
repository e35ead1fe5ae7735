// A test image whose bytes are a function of their position.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstddef>
#include <cstdint>

namespace vek::gfx {

// In any format with a byte size.
inline Image PatternImage(int inWidth, int inHeight, int inFormat, int inSeed = 0) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const size_t rowBytes = size_t(inWidth) * size_t(image.GetBytesPerPixel());
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(i * 7 + size_t(y) * 31 + size_t(inSeed));
  }
  return image;
}

}  // namespace vek::gfx
