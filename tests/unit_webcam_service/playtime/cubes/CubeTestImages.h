// Pictures for the cube tests: crops of real photos with synthetic mattes (a soft disc, a ramp),
// small flat images, copies and comparisons.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace vek::testing {

// An RGB crop of the photo (PNG), inWidth x inHeight from (inX, inY); the empty image when the
// file cannot be read.
gfx::Image PhotoCrop(const std::filesystem::path& inPath, int inX, int inY, int inWidth, int inHeight);
// The whole photo in RGB; the empty image when the file cannot be read.
gfx::Image Photo(const std::filesystem::path& inPath);
// The UInt8 grey rendering of an RGB image: (77 R + 150 G + 29 B) >> 8.
gfx::Image GreyRendering(const gfx::Image& inColour);

// A UInt8 matte: 255 inside a disc around the centre, 0 outside, with a soft edge of a few pixels,
// so every grey value occurs.
gfx::Image DiscMatte(int inWidth, int inHeight);
// A UInt8 matte rising from 0 on the left to 255 on the right.
gfx::Image RampMatte(int inWidth, int inHeight);
// An image of the format whose byte i of pixel (x, y) is inByte(x, y, i).
gfx::Image MakeImage(int inWidth, int inHeight, int32_t inFormat, const std::function<uint8_t(int, int, int)>& inByte);
// Every pixel byte of the image set to inValue.
gfx::Image FlatImage(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue);

// A private copy of the pixels.
gfx::Image Copy(const gfx::Image& inImage);
// A private copy of the rectangle [inX0, inX1) x [inY0, inY1).
gfx::Image Crop(const gfx::Image& inImage, int inX0, int inY0, int inX1, int inY1);
// The largest difference of two UInt8 images of one size and how many pixels differ at all.
struct Difference {
  int mLargest = 0;
  int64_t mPixels = 0;
};
Difference Compare(const gfx::Image& inA, const gfx::Image& inB);
bool SamePixels(const gfx::Image& inA, const gfx::Image& inB);

}  // namespace vek::testing
