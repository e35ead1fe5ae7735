// A solid colour painted into an image through an 8-bit coverage mask: each mask byte is the weight
// with which the colour replaces the pixel under it. The colour's alpha plays no part.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Colour.h"
#include "vek/Rect.h"

namespace vek::gfx {

// Paints inColour into ioTarget through the rectangle inRect of inMask (any format the region copy
// can turn into "Alpha8"), the rectangle's top-left mask pixel landing on target pixel (inX, inY).
// False, with nothing drawn, when the rectangle is inverted, the position negative, or the
// rectangle would reach past the target's right or bottom edge. Mask pixels outside the mask image
// count as 0. True otherwise, also when the target format has no fill.
bool DrawAlphaMask(const Image& inMask, const Rect& inRect, Image& ioTarget, int inX, int inY, const Colour& inColour);

// The fill of target pixel type P: target pixel (inX + i, inY + j) takes mask byte (i, j) of the
// "Alpha8" image inMask. No clipping of its own.
template <class P>
void FillThroughMask(const Image& inMask, Image& ioTarget, int inX, int inY, Colour inColour);

}  // namespace vek::gfx
