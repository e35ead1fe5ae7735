// Locked additions on 32-bit counters; each returns the value before the addition.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek {

inline int32_t AtomicAdd(std::atomic<int32_t>& ioCounter, int32_t inAmount) { return ioCounter.fetch_add(inAmount); }
inline int32_t AtomicIncrement(std::atomic<int32_t>& ioCounter) { return ioCounter.fetch_add(1); }

// The same on a plain counter that other threads change only through these functions.
inline int32_t AtomicAdd(int32_t* ioCounter, int32_t inAmount) {
  return __atomic_fetch_add(ioCounter, inAmount, __ATOMIC_SEQ_CST);
}
inline int32_t AtomicIncrement(int32_t* ioCounter) { return AtomicAdd(ioCounter, 1); }

}  // namespace vek
