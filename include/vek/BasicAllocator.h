// The plain heap allocator; one process-wide instance is the image code's default.
#pragma once

#include "vek/Allocator.h"

namespace vek {

class BasicAllocator : public Allocator {
public:
  static BasicAllocator& Default();

  void Release() override {}
  void Preallocate(uint32_t, int) override {}
  void* Alloc(uint32_t inSize) override;
  // A new block of the size holding a copy of the first size bytes of the data (when both exist).
  void* AllocWith(uint32_t inSize, void* inData) override;
  void Free(void* inData) override;
};

}  // namespace vek
