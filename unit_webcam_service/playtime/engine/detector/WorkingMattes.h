// Small helpers for the one-byte mattes of a stage's working size.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// A "UInt8" image of the size with every pixel at the value; the empty image when no memory.
Image MakeFilledMatte(int inWidth, int inHeight, uint8_t inValue);
// The same into ioMatte, in its own pixels when only it holds them at that size (a matte kept from
// frame to frame then allocates nothing); false, and ioMatte empty, when no size or no memory.
bool FillKeptMatte(Image& ioMatte, int inWidth, int inHeight, uint8_t inValue);
// A "UInt8" image of exactly that size.
bool IsMatteOf(const Image& inImage, int inWidth, int inHeight);
// A copy that owns its pixels, so writing either never shows in the other.
Image DetachedCopy(const Image& inImage);
// Whether any byte of the visible pixels is non-zero.
bool AnyNonZero(const Image& inImage);

}  // namespace vek::gfx
