// Running a cube operation on the calling thread alone while the test process has a pool
// (OnCallingThreadOnly: the test holds the pool, so the cube's own request gets no workers), and
// fewer variants under a sanitizer.
#pragma once

#include "tests/support/HeldPool.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VEK_CUBES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEK_CUBES_SANITIZED 1
#endif
#endif

namespace vek::testing {

// Under a sanitizer every memory access is many times slower: the suites keep every code path
// (each cell kind, each pool job) but run fewer variants of it.
#ifdef VEK_CUBES_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vek::testing
