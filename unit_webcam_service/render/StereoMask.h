// The channel mask of a two-view output: which colours of every pixel come from the first view, as
// the display configuration's layout flags 0x100 (red), 0x200 (green) and 0x400 (blue) select them,
// laid out for the device's pixel type.
#pragma once

#include "unit_webcam_service/render/Gfx3D.h"

#include <cstdint>

namespace lumora {

// Bits 16-23 of the mask govern the first byte of a 3- or 4-byte pixel in memory, bits 0-7 the
// third; for RGB565 (format 5) the low 16 bits govern the packed pixel. Blue-first formats (8 and
// 9) and red-first ones (1 and 2) therefore give the same colours from the first view.
uint32_t StereoMaskForLayout(int32_t inPixelFormat, uint32_t inLayoutFlags);

// The mask of the device's current display configuration for pixels of format inPixelFormat.
uint32_t MakeStereoMask(const Gfx3D& inDevice, int32_t inPixelFormat);

}  // namespace lumora
