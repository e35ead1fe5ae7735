// A camera-like RGB picture: smooth gradients with fine texture, so that a codec's entropy data is
// as realistic as a photo's. The same picture for a size on every run.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>

namespace vek::bench {

inline gfx::Image CameraLikePicture(uint32_t inWidth, uint32_t inHeight) {
  gfx::Image image(inWidth, inHeight, gfx::PixelFormat_RGB);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      row[3 * x] = uint8_t(std::clamp(int(x * 255 / inWidth) + noise, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(int(y * 255 / inHeight) + noise, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(int((x + y) % 256) + noise, 0, 255));
    }
  }
  return image;
}

}  // namespace vek::bench
