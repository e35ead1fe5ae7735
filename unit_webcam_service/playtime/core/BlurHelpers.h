// A box-blurred copy of an image, or of a bare buffer of 8-bit grey or 3-byte colour pixels, in one
// call, optionally timed under a named profile scope (a null name opens none). The result owns its
// pixels and never aliases the caller's.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// The source's size and format holding the box blur of that radius; radius 0 is a copy. The empty
// image for a format the box blur does not handle or a negative radius.
Image BlurImage(const Image& inSource, int inRadius, const char* inScopeName);
// The same into ioOutput, written in its own pixels when only it holds them at the source's layout,
// so a picture blurred every frame allocates nothing once the size settles. False, and ioOutput
// empty, where BlurImage gives the empty image.
bool BlurImageInto(const Image& inSource, int inRadius, const char* inScopeName, Image& ioOutput);

// The view's pointer, width and height only: its rows are read as packed, W (grey) or 3 W (colour)
// bytes apart, whatever its stride and format say.
Image BlurGreyBuffer(const ImageView<vekA>& inPixels, int inRadius, const char* inScopeName);
Image BlurRGBBuffer(const ImageView<vekBGR>& inPixels, int inRadius, const char* inScopeName);

}  // namespace vek::gfx
