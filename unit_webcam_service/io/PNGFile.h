// PNG reading and writing over libpng, with libpng's transformations doing the type conversion.
#pragma once

#include "unit_webcam_service/gfx/Image.h"

#include "vek/ByteBuffer.h"

namespace vek::gfx {

Image DecodePNG(const ByteBuffer& inBytes, int inPixelType);
// The encoded bytes are appended to the buffer.
bool EncodePNG(ByteBuffer& outBytes, const Image& inImage);

}  // namespace vek::gfx
