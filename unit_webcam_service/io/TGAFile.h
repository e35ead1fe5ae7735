// Truevision TGA reading of the image file layer: uncompressed (type 2) and run-length (type 10)
// true-colour pictures of 24 and 32 bits, read as BGR or BGRA with row 0 at the top.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"

namespace vek::gfx {

// The picture as read, converted to inPixelType when it is not 0 and the row converter takes it
// (otherwise it comes as read, for the front end to convert); the empty image on failure.
Image DecodeTGA(const ByteBuffer& inBytes, int inPixelType);

// Reads a whole TGA from the stream. Colour-mapped, grey and 8- or 16-bit files are refused.
// Pixels a run-length stream does not reach are black; packets that reach past the last pixel are
// clipped. False when the header is refused or uncompressed pixel data ends early.
bool ReadTGAImage(IByteStream& ioStream, Image& outImage);

}  // namespace vek::gfx
