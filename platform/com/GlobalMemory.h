// Global memory blocks (GlobalAlloc and friends), the currency of memory streams. A fixed block's
// handle is its address; a movable block's handle stays while its bytes may move on reallocation,
// and GlobalLock gives their current address. Handles are checked: an unknown one fails.
#pragma once

#include "platform/wintypes/WinTypes.h"

namespace platform::com {

using HGLOBAL = void*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Null when out of memory.
HGLOBAL GlobalAlloc(UINT inFlags, SIZE_T inSize);
// A new size (GMEM_ZEROINIT clears what is added). A fixed block grows only with GMEM_MOVEABLE,
// and then gets a new handle. Null on failure, when the old block stays as it was.
HGLOBAL GlobalReAlloc(HGLOBAL inBlock, SIZE_T inSize, UINT inFlags);
// The block's bytes (never null for a block of size 0 that exists); null for an unknown handle.
void* GlobalLock(HGLOBAL inBlock);
// FALSE once the lock count is back to zero (as Windows answers).
BOOL GlobalUnlock(HGLOBAL inBlock);
// 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL inBlock);
// Null on success, the handle when it was unknown.
HGLOBAL GlobalFree(HGLOBAL inBlock);

}  // namespace platform::com
