// An integer rectangle: left and top inclusive, right and bottom exclusive.
#pragma once

#include <cstdint>

namespace vek {

struct Rect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;

  int32_t Width() const { return x1 - x0; }
  int32_t Height() const { return y1 - y0; }
  // Empty when either side is 0 or less.
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
};

}  // namespace vek
