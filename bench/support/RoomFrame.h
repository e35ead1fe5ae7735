// A frame of soft shapes and noise, like a camera frame of a room, for the face detectors' benches.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace vek::bench {

inline vek::gfx::Image RoomFrame(int inWidth, int inHeight) {
  vek::gfx::Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  std::mt19937 random(5);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const int v = int(120 + 60 * std::sin(x * 0.05) * std::cos(y * 0.043) + 40 * std::sin((x + y) * 0.011));
      for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(std::clamp(v + int(random() % 17) - 8 + 10 * c, 0, 255));
    }
  }
  return frame;
}

}  // namespace vek::bench
