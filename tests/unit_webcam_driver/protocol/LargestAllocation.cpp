#include "tests/unit_webcam_driver/protocol/LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> gLargest{0};

void* Allocate(size_t inSize) noexcept {
  size_t seen = gLargest.load(std::memory_order_relaxed);
  while (inSize > seen && !gLargest.compare_exchange_weak(seen, inSize, std::memory_order_relaxed)) {
  }
  return std::malloc(inSize ? inSize : 1);
}

}  // namespace

namespace lumora::testing {

void ResetLargestAllocation() { gLargest.store(0); }
size_t LargestAllocation() { return gLargest.load(); }

}  // namespace lumora::testing

void* operator new(size_t inSize) {
  if (void* block = Allocate(inSize)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t inSize) {
  if (void* block = Allocate(inSize)) return block;
  throw std::bad_alloc();
}
void* operator new(size_t inSize, const std::nothrow_t&) noexcept { return Allocate(inSize); }
void* operator new[](size_t inSize, const std::nothrow_t&) noexcept { return Allocate(inSize); }
void operator delete(void* inBlock) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, size_t) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, size_t) noexcept { std::free(inBlock); }
void operator delete(void* inBlock, const std::nothrow_t&) noexcept { std::free(inBlock); }
void operator delete[](void* inBlock, const std::nothrow_t&) noexcept { std::free(inBlock); }
