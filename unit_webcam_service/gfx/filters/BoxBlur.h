// Box blurs: the plain square box, the masked and weighted blurs that keep one part of an image
// out of the rest's blur, and the block-classified blur of mattes. Each returns when its result is
// complete; the output may be the source itself.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// out = src blurred with a (2 radius + 1)^2 box: radius 0 is a five-tap cross, 1 the 3x3 box, both
// with replicated borders; UInt8 from radius 2 averages the part of the window inside the image;
// the other formats from radius 2 average rows then columns with replicated borders. out is given
// src's size and format first; false for a negative radius (out untouched), an unsupported format
// or memory that could not be had.
bool BoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput);
bool FastBoxBlur1(const Image& inSource, Image& ioOutput, bool inCross);

// Leaves out every pixel whose mask value is above 128 and writes only pixels whose mask value is
// below 128. The mask is UInt8 or Alpha8 of the source's size, else false.
bool AlphaBoxBlur(const Image& inSource, const Image& inMask, int32_t inRadius, Image& ioOutput);

// Every pixel weighted by 255 minus its weight value, a fractional radius, windows widened up to
// inMaxRadius where they hold less than inMinimumWeight. The weight image is UInt8 of the source's
// size, else false.
bool AlphaWeightedBoxBlur(const Image& inSource, const Image& inWeight, double inRadius, int32_t inMaxRadius,
                          int32_t inMinimumWeight, Image& ioOutput);

// Blurs the matte mapped through inCurve only in blocks where the result can differ from plain 0
// or 255. The source is UInt8 of the output's size and the output an 8-bit image, else false and
// nothing is touched.
bool BlockTagBoxBlur(const Image& inSource, int32_t inRadius, const uint8_t inCurve[256], Image& ioOutput);

// The jobs behind BoxBlur, by family.
bool RunFastBoxBlur1(const Image& inSource, Image& ioOutput, bool inCross);
bool RunFastBoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput);
bool RunIntegralBoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput);

}  // namespace vek::gfx
