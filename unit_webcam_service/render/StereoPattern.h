// How a source-and-depth kernel mixes its two views: the channel mask (a set bit takes that bit of
// the output from the minus view), the mask in force at the start of the row being drawn, and
// whether the mask flips on every other display row.
#pragma once

#include <cstdint>

namespace lumora {

struct StereoPattern {
  uint32_t mMask = 0;
  uint32_t mRowMask = 0;
  bool mAlternateRows = false;
};

}  // namespace lumora
