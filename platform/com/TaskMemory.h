// The COM task allocator (CoTaskMemAlloc and friends): memory that one side allocates and the other
// frees, such as strings handed out by StringFromCLSID and media-type format blocks.
#pragma once

#include <cstddef>

namespace platform::com {

void* CoTaskMemAlloc(size_t inSize);
void* CoTaskMemRealloc(void* inBlock, size_t inSize);
void CoTaskMemFree(void* inBlock);

// Test hook for the out-of-memory paths: after inAllowed more successful allocations of the task
// allocator or of BSTRs, every further one fails, until the hook is reset with -1 (the default).
void FailAllocationsAfter(int inAllowed);

namespace detail {
// True when the allocation about to be made must fail (consumes one allowance otherwise).
bool AllocationMustFail();
}  // namespace detail

}  // namespace platform::com
