// The largest frame size the driver may offer. A width or height of 0 or less switches the size
// filter off.
#pragma once

#include "platform/com/NtStatus.h"

#include <cstddef>
#include <cstdint>

namespace lumora {

struct MaxResolution {
  int32_t mWidth = 0;
  int32_t mHeight = 0;

  bool IsFilterOn() const { return mWidth > 0 && mHeight > 0; }

  // Field coders (see WireFields.h); Read changes nothing unless both values were read.
  platform::com::NTSTATUS Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const;
  platform::com::NTSTATUS Read(const uint8_t*& ioCursor, size_t& ioRemaining);
};

static_assert(sizeof(MaxResolution) == 8);

}  // namespace lumora
