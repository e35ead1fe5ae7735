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

// Every chunk of a PNG in memory, from the signature up to and including the first of type
// inLastType (IEND: all of them; IDAT: what a header reading passes), lies within the data: false at
// the first chunk whose declared length runs past the bytes left. A reader asks this before the PNG
// library sees the data, so no length from the file decides an allocation. The end chunk, which
// holds nothing, ends the walk whatever its length. A file whose header chunk is whole and a later
// chunk runs past the end is cut short: noted as damaged.
bool PNGChunksFit(const uint8_t* inData, uint64_t inSize, const char* inLastType = "IEND");
// The same walk over an open file of inFileSize bytes, reading only the chunk headers; the file is
// left just past the signature. False also when a seek or read falls short.
bool PNGChunksFitInFile(FILE* inFile, uint64_t inFileSize, const char* inLastType = "IEND");

// Every marker segment of a JPEG in memory, from SOI up to and including the first scan's header,
// lies within the data: false at a segment whose length runs past the bytes left or is below its
// own two length bytes, and when the data ends before a scan or the end marker. Bytes that are no
// marker where one is due end the walk as they do in libjpeg, which skips them.
bool JPEGSegmentsFit(const uint8_t* inData, uint64_t inSize);

}  // namespace vek::gfx
