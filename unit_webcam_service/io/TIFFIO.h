// TIFF reading and writing of the image file layer, over libtiff's client interface on a
// ByteBuffer (TIFF data never touches the file system here). Contiguous 8-, 16- and 32-bit float
// pictures are read by scanlines into the matching pixel type, everything else through libtiff's
// RGBA interface; pictures are written PackBits-compressed at their own depth. libtiff's messages
// go to the debugger output.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"

struct tiff;
typedef struct tiff TIFF;

namespace vek::gfx {

// The first picture of the file, converted to inPixelType when it is not 0; the empty image on
// failure.
Image DecodeTIFF(const ByteBuffer& inBytes, int inPixelType);
// The file is written from the start of the buffer, which then ends at the file's end. False for
// pixel types without a TIFF mapping (the front end then retries as RGB).
bool EncodeTIFF(ByteBuffer& outBytes, const Image& inImage);

Image ReadTIFFImage(TIFF* inTIFF);
bool WriteTIFFImage(TIFF* inTIFF, const Image& inImage);

}  // namespace vek::gfx
