// Where pixel buffers come from: an allocator object instead of the heap directly, so a frame
// source can recycle a few equally sized buffers.
#pragma once

#include <cstdint>

namespace vek {

class Allocator {
public:
  // Drops one reference to the allocator.
  virtual void Release() = 0;
  // Prepares buffers in advance.
  virtual void Preallocate(uint32_t inSize, int inCount) = 0;
  // A buffer of at least the size, null on failure.
  virtual void* Alloc(uint32_t inSize) = 0;
  // A buffer for the given data (what that means differs per allocator).
  virtual void* AllocWith(uint32_t inSize, void* inData) = 0;
  // Gives a buffer back.
  virtual void Free(void* inData) = 0;
  virtual ~Allocator() = default;
};

}  // namespace vek
