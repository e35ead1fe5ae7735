// PNG reading and writing over libpng, with libpng's transformations doing the type conversion.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"

#include <cstdint>

struct png_struct_def;

namespace vek::gfx {

// Where libpng's reading over a buffer stands; it must outlive the reading.
struct PNGBufferReadState {
  const ByteBuffer* mBuffer = nullptr;
  int32_t mPosition = 0;
};
// Makes libpng read the state's buffer from its position; a request beyond the end raises the
// library error "Read Error (ByteBuffer)".
void SetPNGBufferSource(png_struct_def* ioPng, PNGBufferReadState* ioState);

Image DecodePNG(const ByteBuffer& inBytes, int inPixelType);
// The same, also appending the data of every chunk of the private type "fbAr" to ioPrivateData.
Image DecodePNG(const ByteBuffer& inBytes, int inPixelType, ByteBuffer* ioPrivateData);
// The encoded bytes are appended to the buffer.
bool EncodePNG(ByteBuffer& outBytes, const Image& inImage);

// The chunk of the system's photo data: ancillary, private, safe to copy.
constexpr char kPNGPrivateChunkType[5] = "fbAr";

// The first chunk of the type after the signature: the offset of its length field and its total
// size (length + 12). False when there is none or a chunk runs past the data.
bool FindPNGChunk(const uint8_t* inData, uint32_t inSize, const char* inType, uint32_t& outPosition,
                  uint32_t& outTotal);
// A copy of a PNG file with a chunk of the type inserted just before IEND (length, type, data and
// the chunk's CRC-32); false when the file has no end chunk or the result would pass 4 GiB.
bool InsertPNGChunkBeforeEnd(const ByteBuffer& inFile, const char* inType, const ByteBuffer& inData,
                             ByteBuffer& outFile);

}  // namespace vek::gfx
