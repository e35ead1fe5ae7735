// The processor's vector instruction sets that the pixel kernels choose between at run time, and
// the one place that answers which may be used.
//
// How a kernel with vector twins is laid out: the plain row function, and beside it in the same file
// each twin, marked VEK_SSSE3 or VEK_AVX2 so only that function is built for its instruction set
// (the build's baseline is SSE2); the kernel asks CpuHasSSSE3 or CpuHasAVX2 once and calls the
// twin for the part of the row it covers and the plain function for the rest, so both give the same
// bytes. A test runs the plain and the vector forms on odd widths and compares them.
//
// Each answer is looked up once per process. Setting VEK_PLAIN_KERNELS (to anything but "" or "0")
// answers no to all of them, so the plain loops can be tested on a machine that has the vector ones;
// VEK_NO_SSSE3 and VEK_NO_AVX2 turn one instruction set off alone.
#pragma once

namespace vek {

inline constexpr const char* kPlainKernelsVariable = "VEK_PLAIN_KERNELS";
inline constexpr const char* kNoSSSE3Variable = "VEK_NO_SSSE3";
inline constexpr const char* kNoAVX2Variable = "VEK_NO_AVX2";

bool CpuHasSSSE3();
bool CpuHasAVX2();

}  // namespace vek

// The mark of a vector twin: built for that instruction set, called only where it is answered yes.
#define VEK_SSSE3 __attribute__((target("ssse3")))
#define VEK_AVX2 __attribute__((target("avx2")))
