// Whether this test program runs under a sanitizer. Every memory access is then many times
// slower: suites keep every code path (each kind, mode and worker count) but run fewer
// repetitions of it.
#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VEK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEK_TEST_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VEK_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TEST_THREAD_SANITIZED 1
#endif
#endif

namespace vek::testing {

#ifdef VEK_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

#ifdef VEK_TEST_THREAD_SANITIZED
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace vek::testing
