// Made-up grey frames for the motion benchmarks: soft shading, a band of hard-edged cells, a dark
// disc and a little noise; the shift moves the cells right and the disc down, so two frames form
// a pair with known motion.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace vek::bench {

struct ShapesLayout {
  double mFrequencyX;  // of the shading, per pixel
  double mFrequencyY;
  int mCell;    // side of the cells; a cell's first fifth is left out
  int mRadius;  // of the disc at the frame's centre
};

inline gfx::Image ShapesFrame(int inWidth, int inHeight, int inShift, const ShapesLayout& inLayout) {
  gfx::Image frame(uint32_t(inWidth), uint32_t(inHeight), gfx::PixelFormat_UInt8);
  std::mt19937 random(9);
  const int cx = inWidth / 2, cy = inHeight / 2, cell = inLayout.mCell;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      double v = 110 + 50 * std::sin(x * inLayout.mFrequencyX) * std::cos(y * inLayout.mFrequencyY);
      if (((x - inShift) / cell + y / cell) % 3 == 0 && (x - inShift) % cell > cell / 5) v += 60;
      if ((x - cx) * (x - cx) + (y - cy - inShift) * (y - cy - inShift) < inLayout.mRadius * inLayout.mRadius) v -= 70;
      row[x] = uint8_t(std::clamp(v + double(random() % 7), 0.0, 255.0));
    }
  }
  return frame;
}

}  // namespace vek::bench
