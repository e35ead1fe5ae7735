// Shared pieces of the blur jobs: the pixel of n channels, the window of source indices a result
// covers, and the per-worker scratch that is allocated before the workers start.
#pragma once

#include "vek/WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace vek::gfx {

template <class T, int N>
struct GenericPixel {
  T mChannel[N];
};

// [lo, hi) of source indices and count = hi - lo.
struct BlurWindow {
  int32_t mLo;
  int32_t mHi;
  int32_t mCount;
};

// Windows of radius inRadius over inSize indices, shrunk at the borders; written into the capacity
// outWindows already has, so a job kept between frames makes them without allocating.
inline void MakeBlurWindowsInto(std::vector<BlurWindow>& outWindows, int32_t inSize, int32_t inRadius) {
  outWindows.resize(static_cast<size_t>(std::max(inSize, 0)));
  for (int32_t i = 0; i < inSize; ++i) {
    const int32_t lo = std::max(i - inRadius, 0);
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(int64_t(i) + inRadius + 1, inSize));
    outWindows[static_cast<size_t>(i)] = {lo, hi, hi - lo};
  }
}

inline std::vector<BlurWindow> MakeBlurWindows(int32_t inSize, int32_t inRadius) {
  std::vector<BlurWindow> windows;
  MakeBlurWindowsInto(windows, inSize, inRadius);
  return windows;
}

// One scratch buffer per routine that may run (the pool's workers, or the caller alone), made
// before any routine starts so that a failed allocation is reported instead of half a result.
template <class T>
class WorkerScratch {
public:
  bool Allocate(size_t inElements) {
    const int routines = std::max(WorkerPool::GetWorkerCount(), 1);
    // Zeroed in the capacity of the calls before: a job kept from frame to frame allocates nothing.
    try {
      mBuffers.resize(static_cast<size_t>(routines));
      for (std::vector<T>& buffer : mBuffers) buffer.assign(inElements, T());
    } catch (const std::bad_alloc&) {
      mBuffers.clear();
      return false;
    }
    return true;
  }
  std::vector<T>& For(int inRoutine) {
    return mBuffers[static_cast<size_t>(std::clamp(inRoutine, 0, static_cast<int>(mBuffers.size()) - 1))];
  }

private:
  std::vector<std::vector<T>> mBuffers;
};

// Floor division of a sum by a positive count (the 8-bit tables' rule, also for negative sums).
template <class S>
inline S FloorDivide(S inSum, S inCount) {
  S quotient = inSum / inCount;
  if ((inSum % inCount) != 0 && (inSum < 0)) --quotient;
  return quotient;
}

}  // namespace vek::gfx
