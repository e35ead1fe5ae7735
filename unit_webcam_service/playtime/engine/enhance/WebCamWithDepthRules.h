// Rules the depth webcam's head tracking and its regions share.
#pragma once

#include <cstdint>

namespace vek::gfx::webcamdepth {

// A pixel is near (part of the person) when deeper than this below the head's depth.
inline constexpr int32_t kNearRange = 96;

// v + 0.5 truncated toward zero.
inline int32_t Rh(float inValue) { return int32_t(inValue + 0.5f); }

}  // namespace vek::gfx::webcamdepth
