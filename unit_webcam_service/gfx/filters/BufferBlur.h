// Moving-average blurs and mirroring of raw interleaved 8-bit buffers, described by a width, a
// height, a row stride in bytes and a layout code that gives the bytes per pixel.
#pragma once

#include <cstdint>

namespace vek::gfx {

// Bytes per pixel of a layout code: 1 and 7 four, 2 and 8 three, 3 to 5 two, 6 and every other
// code one.
int BufferLayoutChannels(int inLayout);

// Each channel averaged over (2 radius + 1) samples along the rows, then down the columns, the
// windows clipped to the buffer and the sums truncated. Layouts 1, 2 and 6 only. A radius above
// half its extent is taken as (extent - 1) / 2. The source and destination may be the same buffer
// with the same stride. inScratch, when given, holds width x height bytes and the channels pass
// through it one by one; else scratch for all channels at once is allocated for the call. False, and nothing touched, for an empty size, a stride below width x channels,
// a null buffer, another layout or scratch memory that cannot be had.
bool BoxBlurBufferXY(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inSourceStride,
                     uint32_t inDestinationStride, uint32_t inRadiusX, uint32_t inRadiusY, const uint8_t* inSource,
                     uint8_t* outDestination, uint8_t* inScratch);
bool BoxBlurBuffer(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inSourceStride,
                   uint32_t inDestinationStride, uint32_t inRadius, const uint8_t* inSource, uint8_t* outDestination,
                   uint8_t* inScratch);

// Mirror in place, left to right or top to bottom, for every layout code. False, and nothing
// touched, for a null buffer or a stride below a row's bytes.
bool FlipBufferX(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inStride, uint8_t* ioBytes);
bool FlipBufferY(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inStride, uint8_t* ioBytes);

}  // namespace vek::gfx
