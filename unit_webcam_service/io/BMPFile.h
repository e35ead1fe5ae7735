// Windows bitmap reading and writing of the image file layer: 1, 4, 8, 24 and 32 bits per pixel,
// RLE8 and RLE4, delivered as RGBA, RGB or 8-bit grey; written as 32-bit, 24-bit or 8-bit grey.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/BMPStream.h"

#include "vek/ByteBuffer.h"

#include <cstdint>

namespace vek::gfx {

// Grey from colour wherever a bitmap's colours become grey, rounded to nearest.
inline uint8_t BMPGrey(uint32_t inRed, uint32_t inGreen, uint32_t inBlue) {
  return uint8_t((inRed * 4899 + inGreen * 9617 + inBlue * 1868 + 8192) >> 14);
}

// Requests 0 (RGBA for 16 and 32 bits, RGB for colour, grey for 1 bit), RGBA, RGB and UInt8; any
// other request gives the empty image.
Image DecodeBMP(const ByteBuffer& inBytes, int inPixelType);
// The file is written from the start of the buffer, which then ends at the file's end.
bool EncodeBMP(ByteBuffer& outBytes, const Image& inImage);

// Decodes the whole bitmap of the stream into compact rows, top row first, for RGBA, RGB or UInt8
// output; firstRow holds width x height pixels of that type. Palette indices beyond the entries the
// file holds read as black. False for 16-bit files, short data and run-length codes that leave
// their row.
bool ReadBMPPixels(BMPStream& ioStream, int inPixelType, uint8_t* outFirstRow);

}  // namespace vek::gfx
