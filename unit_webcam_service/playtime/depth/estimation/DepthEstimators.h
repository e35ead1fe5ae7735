// Depth estimated from a colour frame by the models beside the executable.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// "Depth.zengen" when it loads, else the eigen estimator of "Depth.zen"; true when out was written.
bool EstimateDepthImage(const Image& inFrame, Image& ioOut, int inMaxComponents);
// Grey depth from an "RGB" frame through the "Depth.coly" table; false (out cleared when it is a
// valid image) when the table is missing or the frame is not "RGB".
bool DepthFromColourY(const Image& inFrame, Image& ioOut);

}  // namespace vek::gfx
