// Length checks of the walks over the chunks and segments of encoded pictures, shared by the image
// file layer and the codec library. A length read from a file is compared with the bytes the input
// still holds before anything is allocated or skipped, in 64 bits, so no sum of lengths can wrap.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vek::gfx {

// inLength bytes from inPosition lie within inTotal bytes.
inline bool RangeFits(uint64_t inPosition, uint64_t inLength, uint64_t inTotal) {
  return inPosition <= inTotal && inLength <= inTotal - inPosition;
}

// A reserve for data a header announces: never more than the input can still deliver, nor more than
// a ByteBuffer holds.
uint32_t BoundedReserve(uint64_t inAnnounced, uint64_t inBytesLeft);

// The first PNG chunk of the type after the 8-byte signature: the offset of its length field and
// its total size (length + 12). The walk stops, finding nothing, at a chunk that does not fit in
// what is left, or when no whole 8-byte chunk header remains.
bool FindPNGChunkIn(const uint8_t* inData, uint64_t inSize, const char* inType, uint64_t& outPosition,
                    uint64_t& outTotal);
// The same walk over an open file of inFileSize bytes, reading only the chunk headers (the file's
// position is left anywhere): outFound tells whether the chunk was found. False when a seek or read
// falls short.
bool FindPNGChunkInFile(FILE* inFile, uint64_t inFileSize, const char* inType, bool& outFound, uint64_t& outPosition,
                        uint64_t& outTotal);

}  // namespace vek::gfx
