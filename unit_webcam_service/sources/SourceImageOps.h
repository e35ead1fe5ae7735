// Rotation of frames by quarter turns, which the frame-source base applies to single-view frames.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace lumora {

// A new image turned by inQuarterTurns quarter turns counter-clockwise (0 to 3). Packed types are
// turned pixel by pixel; other frames (YUV, planar) are converted to BGR first. False when that is
// not possible.
bool RotateImageQuarterTurns(const vek::gfx::Image& inImage, int inQuarterTurns, vek::gfx::Image& outImage);

}  // namespace lumora
