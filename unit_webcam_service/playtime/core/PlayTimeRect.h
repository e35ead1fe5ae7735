// A rectangle in processing pixels {left, top, right, bottom}; valid when right > left and
// bottom > top.
#pragma once

#include <cstdint>

namespace lumora {

struct PlayTimeRect {
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;

  bool IsValid() const { return mRight > mLeft && mBottom > mTop; }
  bool operator==(const PlayTimeRect&) const = default;
};

}  // namespace lumora
