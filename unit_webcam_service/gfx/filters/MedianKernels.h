// The compare-and-select networks of the median filters, applied lane by lane to whole lines so
// that the compiler vectorises them. Floats order NaN above every number, so a lone NaN is never
// the median. Included by the median units only; they pick the AVX2 copies at run time.
#pragma once

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#define VEK_MEDIAN_INLINE __attribute__((always_inline)) inline

namespace vek::gfx::median {

template <class T>
VEK_MEDIAN_INLINE T Min(T inA, T inB) {
  if constexpr (std::is_floating_point_v<T>) {
    return (inB < inA || inA != inA) ? inB : inA;
  } else {
    return std::min(inA, inB);
  }
}

template <class T>
VEK_MEDIAN_INLINE T Max(T inA, T inB) {
  if constexpr (std::is_floating_point_v<T>) {
    return (inB > inA || inB != inB) ? inB : inA;
  } else {
    return std::max(inA, inB);
  }
}

template <class T>
VEK_MEDIAN_INLINE T Median3(T inA, T inB, T inC) {
  return Max(Min(inA, inB), Min(Max(inA, inB), inC));
}

template <class T>
VEK_MEDIAN_INLINE T Median5(T inW0, T inW1, T inW2, T inW3, T inW4) {
  const T a = Max(Min(inW0, inW1), Min(inW3, inW4));
  const T b = Min(Max(inW0, inW1), Max(inW3, inW4));
  return Max(Min(b, inW2), Min(Max(b, inW2), a));
}

// out[i] = median of the lines' i-th samples, for i < inCount. The lines may be one line shifted.
template <class T>
VEK_MEDIAN_INLINE void Lines3Body(const T* inA, const T* inB, const T* inC, T* outLine, int32_t inCount) {
  for (int32_t i = 0; i < inCount; ++i) outLine[i] = Median3(inA[i], inB[i], inC[i]);
}

template <class T>
VEK_MEDIAN_INLINE void Lines5Body(const T* inA, const T* inB, const T* inC, const T* inD, const T* inE, T* outLine,
                                  int32_t inCount) {
  for (int32_t i = 0; i < inCount; ++i) outLine[i] = Median5(inA[i], inB[i], inC[i], inD[i], inE[i]);
}

template <class T>
VEK_AVX2 void Lines3AVX2(const T* inA, const T* inB, const T* inC, T* outLine, int32_t inCount) {
  Lines3Body(inA, inB, inC, outLine, inCount);
}

template <class T>
VEK_AVX2 void Lines5AVX2(const T* inA, const T* inB, const T* inC, const T* inD, const T* inE, T* outLine,
                         int32_t inCount) {
  Lines5Body(inA, inB, inC, inD, inE, outLine, inCount);
}

template <class T>
void Lines3Plain(const T* inA, const T* inB, const T* inC, T* outLine, int32_t inCount) {
  Lines3Body(inA, inB, inC, outLine, inCount);
}

template <class T>
void Lines5Plain(const T* inA, const T* inB, const T* inC, const T* inD, const T* inE, T* outLine, int32_t inCount) {
  Lines5Body(inA, inB, inC, inD, inE, outLine, inCount);
}

inline bool UseAVX2() {
  static const bool kHave = CpuHasAVX2();
  return kHave;
}

template <class T>
inline void Lines3(const T* inA, const T* inB, const T* inC, T* outLine, int32_t inCount) {
  if (UseAVX2()) {
    Lines3AVX2(inA, inB, inC, outLine, inCount);
  } else {
    Lines3Plain(inA, inB, inC, outLine, inCount);
  }
}

template <class T>
inline void Lines5(const T* inA, const T* inB, const T* inC, const T* inD, const T* inE, T* outLine, int32_t inCount) {
  if (UseAVX2()) {
    Lines5AVX2(inA, inB, inC, inD, inE, outLine, inCount);
  } else {
    Lines5Plain(inA, inB, inC, inD, inE, outLine, inCount);
  }
}

// The three-tap rule along one line of n >= 3 samples: ends kept, the rest the median of three.
template <class T>
inline void Line3(const T* inLine, T* outLine, int32_t inCount) {
  outLine[0] = inLine[0];
  Lines3(inLine, inLine + 1, inLine + 2, outLine + 1, inCount - 2);
  outLine[inCount - 1] = inLine[inCount - 1];
}

// The five-tap rule along one line of n >= 5 samples: the first sample kept, the second the median
// of the first three, the second-to-last the median of the last four with the last twice, the
// last kept.
template <class T>
inline void Line5(const T* inLine, T* outLine, int32_t inCount) {
  const int32_t n = inCount;
  outLine[0] = inLine[0];
  outLine[1] = Median3(inLine[0], inLine[1], inLine[2]);
  Lines5(inLine, inLine + 1, inLine + 2, inLine + 3, inLine + 4, outLine + 2, n - 4);
  outLine[n - 2] = Median5(inLine[n - 4], inLine[n - 3], inLine[n - 2], inLine[n - 1], inLine[n - 1]);
  outLine[n - 1] = inLine[n - 1];
}

}  // namespace vek::gfx::median
