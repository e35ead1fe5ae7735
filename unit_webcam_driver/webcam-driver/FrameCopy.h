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

// Copies a frame of inSize bytes. Bottom-up RGB (BI_RGB with a positive height) arrives top-down
// and leaves bottom-up: the source's last row becomes the buffer's first, row by row; every other
// format is copied unchanged. The caller has checked that stride x |height| <= inSize and that
// both sides hold inSize bytes.
void CopyFrame(const uint8_t* inSource, uint8_t* outBuffer, size_t inSize,
               const platform::ks::BITMAPINFOHEADER& inHeader);

}  // namespace lumora::driver
