#include "vek/BasicAllocator.h"

#include <cstdlib>
#include <cstring>

namespace vek {

BasicAllocator& BasicAllocator::Default() {
  static BasicAllocator instance;
  return instance;
}

void* BasicAllocator::Alloc(uint32_t inSize) { return std::malloc(inSize); }

void* BasicAllocator::AllocWith(uint32_t inSize, void* inData) {
  void* block = std::malloc(inSize);
  if (block && inData) std::memcpy(block, inData, inSize);
  return block;
}

void BasicAllocator::Free(void* inData) { std::free(inData); }

}  // namespace vek
