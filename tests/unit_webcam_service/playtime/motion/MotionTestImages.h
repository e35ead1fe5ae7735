// Pictures for the motion tests: the real photos in a chosen format, made-up images, and the
// worker pool settings the suites compare.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "tests/support/HeldPool.h"  // OnCallingThreadOnly for the motion suites

#include <cstdint>
#include <functional>
#include <string_view>

namespace vek::testing {

// The photo (a PNG of the test data) in the format ("RGB" or "UInt8"); the empty image when it
// is missing.
gfx::Image LoadPhoto(std::string_view inName, int32_t inFormat);
// An image of the format whose byte i of pixel (x, y) is inByte(x, y, i).
gfx::Image MakeImage(int inWidth, int inHeight, int32_t inFormat, const std::function<uint8_t(int, int, int)>& inByte);
// A private copy of the pixels.
gfx::Image Copy(const gfx::Image& inImage);
// Channel c of pixel (x, y) of a float image of inChannels channels.
float FloatAt(const gfx::Image& inImage, int inX, int inY, int inChannel, int inChannels = 3);

// A smooth random texture: noise on a coarse lattice (every 4 pixels) bilinearly interpolated, in
// "UInt8" or "RGB", every byte below 255 (so no pixel is unusable to the block costs).
gfx::Image SmoothTexture(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed);
// The image moved so that a block at (x, y) of inImage is found at (x + dx, y + dy) of the result:
// result(u, v) = inImage(u - dx, v - dy), edge pixels repeated outside.
gfx::Image Displaced(const gfx::Image& inImage, int inDx, int inDy);
// A "Float32" image of inValue(x, y).
gfx::Image MakeFloatImage(int inWidth, int inHeight, const std::function<float(int, int)>& inValue);
// Pseudo-random bytes; with inWithUnusable about one byte in 16 is 255.
gfx::Image RandomBytes(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed, bool inWithUnusable);
// The standard deviation of the grey values of a block (RGB: the mean of the channels).
double BlockDeviation(const gfx::Image& inImage, int inX, int inY, int inWidth, int inHeight);

}  // namespace vek::testing
