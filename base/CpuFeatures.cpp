#include "vek/CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

// A variable set to anything but "" or "0".
bool Set(const char* inVariable) {
  const char* value = std::getenv(inVariable);
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

struct Features {
  bool ssse3 = false;
  bool avx2 = false;
};

// Function-local, so kernels that read it during static initialisation still find it made.
const Features& Detected() {
  static const Features features = [] {
    Features found;
#if defined(__x86_64__) || defined(__i386__)
    if (!Set(kPlainKernelsVariable)) {
      __builtin_cpu_init();
      found.ssse3 = __builtin_cpu_supports("ssse3") != 0 && !Set(kNoSSSE3Variable);
      found.avx2 = __builtin_cpu_supports("avx2") != 0 && !Set(kNoAVX2Variable);
    }
#endif
    return found;
  }();
  return features;
}

}  // namespace

bool CpuHasSSSE3() { return Detected().ssse3; }
bool CpuHasAVX2() { return Detected().avx2; }

}  // namespace vek
