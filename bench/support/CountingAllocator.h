// Counts every allocation of a benchmark program through replacements of the global operator new
// (malloc and free underneath). Include it from exactly one source file of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vek::bench {

inline std::atomic<uint64_t> gAllocationCount{0};

// Allocations so far in the whole program.
inline uint64_t AllocationCount() { return gAllocationCount.load(std::memory_order_relaxed); }

}  // namespace vek::bench

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t inSize) {
  vek::bench::gAllocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(inSize != 0 ? inSize : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* inPointer) noexcept { std::free(inPointer); }
void operator delete(void* inPointer, std::size_t) noexcept { std::free(inPointer); }
#pragma GCC diagnostic pop
