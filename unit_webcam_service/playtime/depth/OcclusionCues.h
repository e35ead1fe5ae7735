// Relative depth from occlusion cues of a single colour frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// The output becomes "UInt8" at the image's size; false when the image is not "RGB" or the method
// is not 0 to 17 (the output is then not written).
bool ProcessOcclusion(const Image& inImage, Image& ioOutput, int inMethod);

}  // namespace vek::gfx
