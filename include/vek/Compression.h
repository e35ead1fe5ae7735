// zlib streams (header, deflate data, Adler-32 trailer) of whole blocks.
#pragma once

#include "vek/ByteBuffer.h"

#include <cstdint>

namespace vek {

// Compresses a block at level 1 (fastest) into the buffer, replacing its content; the buffer ends
// at the compressed length. False on a zlib error (the buffer then holds what was produced).
bool DeflateToBuffer(const uint8_t* inData, uint32_t inLength, ByteBuffer& ioBuffer);

// Decompresses a stream into an area of exactly the decompressed size; false when the stream is
// damaged, does not end, or does not fit.
bool InflateToMemory(const uint8_t* inData, uint32_t inLength, uint8_t* outData, uint32_t inOutLength);

}  // namespace vek
