// Streams over global memory blocks (CreateStreamOnHGlobal): reads and writes at a seek position,
// a logical size of its own that never exceeds the block, growth of movable blocks on writing, and
// the block freed with the stream's last reference when asked.
#pragma once

#include "platform/com/GlobalMemory.h"
#include "platform/com/StreamInterfaces.h"

namespace platform::com {

// A null block: a new empty movable block. The stream's size starts as the block's size.
HRESULT CreateStreamOnHGlobal(HGLOBAL inBlock, BOOL inDeleteOnRelease, IStream** outStream);
// The block under a stream made by CreateStreamOnHGlobal.
HRESULT GetHGlobalFromStream(IStream* inStream, HGLOBAL* outBlock);

}  // namespace platform::com
