// The renderer's rectangle: left, top, right, bottom; right and bottom are exclusive.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct IntRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const IntRect& inOther) const = default;
};

}  // namespace vek::gfx
