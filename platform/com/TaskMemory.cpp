#include "platform/com/TaskMemory.h"

#include <atomic>
#include <cstdlib>

namespace platform::com {

namespace {
std::atomic<int> gAllowedAllocations{-1};
}  // namespace

void FailAllocationsAfter(int inAllowed) { gAllowedAllocations.store(inAllowed); }

namespace detail {
bool AllocationMustFail() {
  int allowed = gAllowedAllocations.load();
  while (allowed >= 0) {
    if (allowed == 0) return true;
    if (gAllowedAllocations.compare_exchange_weak(allowed, allowed - 1)) return false;
  }
  return false;
}
}  // namespace detail

void* CoTaskMemAlloc(size_t inSize) {
  if (detail::AllocationMustFail()) return nullptr;
  // Windows hands out a valid block for size 0; malloc(0) may give null, so ask for one byte.
  return std::malloc(inSize == 0 ? 1 : inSize);
}

void* CoTaskMemRealloc(void* inBlock, size_t inSize) {
  if (inBlock != nullptr && inSize == 0) {
    std::free(inBlock);
    return nullptr;
  }
  if (detail::AllocationMustFail()) return nullptr;
  return std::realloc(inBlock, inSize == 0 ? 1 : inSize);
}

void CoTaskMemFree(void* inBlock) { std::free(inBlock); }

}  // namespace platform::com
