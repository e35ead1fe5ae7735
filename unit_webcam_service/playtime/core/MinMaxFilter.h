// The minimum and maximum of every pixel's square window of radius 1 to 16, clipped at the image's
// borders, in one pass over an 8-bit grey image.
#pragma once

#include "unit_webcam_service/playtime/core/ThreadedMinMax.h"

namespace vek::gfx {

// destination: the source's width and height, 2 bytes per pixel (byte 0 the minimum, byte 1 the
// maximum), rows packed 2 x width bytes apart. False, with nothing written, for a radius outside
// 1 to 16 or views that do not fit; any size works, a narrow one just clips every window.
bool MinMaxFilter(const ImageView<vekA>& inSource, int inRadius, const ImageView<vekAA>& inDestination);

}  // namespace vek::gfx
