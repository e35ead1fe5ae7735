#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Set(const char* inVariable) {
  const char* value = std::getenv(inVariable);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Registered four times: as the machine is, with every instruction set turned off (the ".plain"
// tests), and with SSSE3 or AVX2 alone turned off (".noSSSE3", ".noAVX2").
TEST(CpuFeaturesTest, AnswersAsTheProcessorUnlessItsSetIsTurnedOff) {
  const bool forced = Set(vek::kPlainKernelsVariable);
  bool ssse3 = false, avx2 = false;
#if defined(__x86_64__) || defined(__i386__)
  ssse3 = !forced && !Set(vek::kNoSSSE3Variable) && __builtin_cpu_supports("ssse3");
  avx2 = !forced && !Set(vek::kNoAVX2Variable) && __builtin_cpu_supports("avx2");
#endif
  EXPECT_EQ(vek::CpuHasSSSE3(), ssse3);
  EXPECT_EQ(vek::CpuHasAVX2(), avx2);
  // Asked again, the answer stays.
  EXPECT_EQ(vek::CpuHasAVX2(), avx2);
}

}  // namespace
