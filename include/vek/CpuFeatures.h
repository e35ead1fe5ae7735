// The processor's vector instruction sets that the pixel kernels choose between at run time. Each
// answer is looked up once per process. Setting VEK_PLAIN_KERNELS (to anything but "" or "0")
// answers no to all of them, so the plain loops can be tested on a machine that has the vector ones.
#pragma once

namespace vek {

inline constexpr const char* kPlainKernelsVariable = "VEK_PLAIN_KERNELS";

bool CpuHasSSSE3();
bool CpuHasAVX2();

}  // namespace vek
