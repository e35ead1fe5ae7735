// Fitting and flattening images for an output: the checkerboard backdrop that frames with alpha
// are flattened onto when the output carries no alpha.
#pragma once

#include "unit_webcam_service/gfx/Image.h"

#include "vek/Colour.h"

namespace vek::gfx {

// A new compact "RGBA" image of alternating cells, inFirst in the top-left cell. Cell sizes below 1
// are taken as 1. The empty image when the pixels cannot be allocated.
Image MakeCheckerImage(int inWidth, int inHeight, int inCellWidth, int inCellHeight, const Colour& inFirst,
                       const Colour& inSecond);

}  // namespace vek::gfx
