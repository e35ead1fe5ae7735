// Reading of binary portable pixmaps ("P6"): an RGB picture. Other variants are not read and no
// portable anymap is written.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"
#include "vek/IStream.h"

namespace vek::gfx {

// An RGB image, the empty image on failure; the maximum value is read and not checked, so samples
// are taken as bytes whatever it says.
Image DecodePNM(const ByteBuffer& inBytes);

// The longest token ReadPNMToken takes, without its terminator.
inline constexpr int kPNMTokenMax = 255;

// Skips whitespace and "#" comments, then reads characters into outToken (at least 256 bytes)
// until a whitespace character, which is consumed. False when the data ends first, inside a
// comment, or when no whitespace follows within 256 characters.
bool ReadPNMToken(IStream& ioStream, char* outToken);

}  // namespace vek::gfx
