// Checks of the block matcher's unchecked contracts (the fast cost's window inside B, a block
// inside the image that holds it): on in debug and sanitizer builds, compiled out otherwise, as the
// costs run for every position of every search.
#pragma once

#include "vek/Diagnostics.h"

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define VEK_MOTION_BOUNDS_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_MOTION_BOUNDS_CHECKS 1
#endif
#endif

#ifdef VEK_MOTION_BOUNDS_CHECKS
#define VEK_MOTION_BOUNDS_ASSERT(inCondition) VEK_ASSERT(inCondition)
#else
#define VEK_MOTION_BOUNDS_ASSERT(inCondition) ((void)0)
#endif

namespace vek::gfx {

// Whether the checks above are compiled in.
#ifdef VEK_MOTION_BOUNDS_CHECKS
inline constexpr bool kMotionBoundsChecks = true;
#else
inline constexpr bool kMotionBoundsChecks = false;
#endif

}  // namespace vek::gfx
