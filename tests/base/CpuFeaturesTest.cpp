#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Registered twice: once as the machine is, once with the variable set (the ".plain" tests).
TEST(CpuFeaturesTest, AnswersAsTheProcessorUnlessPlainKernelsAreForced) {
  const char* value = std::getenv(vek::kPlainKernelsVariable);
  const bool forced = value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
  bool ssse3 = false, avx2 = false;
#if defined(__x86_64__) || defined(__i386__)
  ssse3 = !forced && __builtin_cpu_supports("ssse3");
  avx2 = !forced && __builtin_cpu_supports("avx2");
#endif
  EXPECT_EQ(vek::CpuHasSSSE3(), ssse3);
  EXPECT_EQ(vek::CpuHasAVX2(), avx2);
  // Asked again, the answer stays.
  EXPECT_EQ(vek::CpuHasAVX2(), avx2);
}

}  // namespace
