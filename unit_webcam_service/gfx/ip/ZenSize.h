// A frame size with the working size derived from it: half of each side, rounded up, when halved.
#pragma once

#include <cstdint>

namespace vek::ip {

struct ZenSize {
  ZenSize(int inWidth, int inHeight, bool inHalve)
      : mWidth(inWidth),
        mHeight(inHeight),
        mWorkingWidth(inHalve ? (inWidth + 1) / 2 : inWidth),
        mWorkingHeight(inHalve ? (inHeight + 1) / 2 : inHeight) {}

  bool operator==(const ZenSize&) const = default;

  int32_t mWidth;
  int32_t mHeight;
  int32_t mWorkingWidth;
  int32_t mWorkingHeight;
};

}  // namespace vek::ip
