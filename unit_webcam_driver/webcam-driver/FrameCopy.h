// Sizes of bitmap images and the one copy of a frame from the service's section into a client's
// stream buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ks/KsMedia.h"

namespace lumora::driver {

// Bytes of one row: ((width x bit count + 31) / 32) x 4; -1 when the width or bit count is not
// usable (negative, or a row beyond 32-bit sizes).
int64_t ImageStride(int32_t inWidth, uint16_t inBitCount);
// The row size times the height taken positive; -1 when it does not fit 32 bits.
int64_t ImageSize(int32_t inWidth, int32_t inHeight, uint16_t inBitCount);

// From this many bytes a frame goes into the client's buffer with streaming stores (see CopyBytes).
inline constexpr size_t kStreamingCopyBytes = 256u << 10;

// Copies inSize bytes. With inStreaming, and where the processor has the vector twin, the target is
// written past the caches: a client reads the frame on another core, so filling this core's caches
// with it (and reading every target line in before writing it) is wasted; the caller ends the
// copy with StreamingCopyDone before anyone may read the target. Otherwise this is memcpy.
void CopyBytes(uint8_t* outTarget, const uint8_t* inSource, size_t inSize, bool inStreaming);
// Makes the streaming stores of this thread visible to other cores.
void StreamingCopyDone();

// Copies a frame of inSize bytes. Bottom-up RGB (BI_RGB with a positive height) arrives top-down
// and leaves bottom-up: the source's last row becomes the buffer's first, row by row; every other
// format is copied unchanged. The caller has checked that stride x |height| <= inSize and that
// both sides hold inSize bytes. A frame of kStreamingCopyBytes or more is written with streaming
// stores, and visible to other cores when this returns.
void CopyFrame(const uint8_t* inSource, uint8_t* outBuffer, size_t inSize,
               const platform::ks::BITMAPINFOHEADER& inHeader);

}  // namespace lumora::driver
