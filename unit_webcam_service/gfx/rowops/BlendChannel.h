// Internal to the row-operation units: the 8-bit blend of one channel by an 8-bit alpha.
#pragma once

#include <cstdint>

namespace vek::gfx::rowops {

// Straight alpha: the two quotients are truncated separately; their sum never exceeds 255.
inline uint32_t BlendChannel8(uint32_t inDst, uint32_t inSrc, uint32_t inAlpha) {
  return inDst * (255 - inAlpha) / 255 + inSrc * inAlpha / 255;
}

// Premultiplied alpha: the source is taken as already weighted; the sum is limited to 255.
inline uint32_t BlendPremultipliedChannel8(uint32_t inDst, uint32_t inSrc, uint32_t inAlpha) {
  const uint32_t sum = inDst * (255 - inAlpha) / 255 + inSrc;
  return sum > 255 ? 255 : sum;
}

}  // namespace vek::gfx::rowops
