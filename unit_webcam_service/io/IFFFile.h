// IFF reading of the image file layer, and the run-length coding of IFF tiles.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"

#include <cstdint>

namespace vek::gfx {

// The depth image (Float32) or the colour image (RGBA, RGB, RGBA16 or RGB16 by the header), or
// the empty image on failure.
Image DecodeIFF(const ByteBuffer& inBytes, bool inDepthImage);

// Fills exactly inCount bytes of one plane with run-length codes read from inData (inEnd is the end
// of the tile's data) and returns the position after the last code used. A run that would overflow
// the plane ends it early, the position then just after that run's control byte; a plane whose
// codes run past the data keeps zeros where they end.
const uint8_t* DecompressIFFPlane(const uint8_t* inData, const uint8_t* inEnd, uint8_t* outPlane, uint32_t inCount);

// A tile of inPixels pixels of inBytesPerPixel bytes: one plane per byte of a pixel, plane 0
// first, interleaved into outPixels (byte k of pixel j from plane k's byte j).
void DecompressIFFTile(const uint8_t* inData, uint32_t inSize, uint32_t inBytesPerPixel, uint32_t inPixels,
                       uint8_t* outPixels);

}  // namespace vek::gfx
