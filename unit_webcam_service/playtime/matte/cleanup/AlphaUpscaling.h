// Brings the engine's low-resolution person matte to the frame's full size: block fills away from
// the outline, and near it an average of the surrounding matte cells weighted by distance and by
// how well the full-size pixel's colour matches each cell's, so the edge follows the frame's
// colour edges. An optional pass softens the edge band.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// inGuide: the frame at full size (3 bytes a pixel); inColour and inMatte ("UInt8"): the frame and
// matte at the processing size; ioOutput: a "UInt8" image of the guide's size, every pixel of
// which is written. A matte smaller in both dimensions goes through the guided up-scaling of kind
// 3, 5, 7 or 9 (the neighbourhood size; other kinds write nothing); a matte of the output's size
// is shared; any other is resampled. Invalid or mis-shaped images leave the output as it was.
void UpscaleAlpha(const Image& inGuide, const Image& inColour, const Image& inMatte, int inKind, uint8_t inLowThreshold,
                  uint8_t inHighThreshold, int inSmoothingRadius, Image& ioOutput);

}  // namespace vek::gfx
