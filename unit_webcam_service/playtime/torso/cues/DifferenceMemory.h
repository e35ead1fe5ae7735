// A per-pixel colour-change memory: rises where two images differ and decays everywhere else.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// inA and inB are 3-byte images (inB gives the size; inA must be at least as large); ioMemory is an
// 8-bit image of that size, updated in place: memory = clamp(memory + 24 x max(sad - threshold, 0)
// - 16, 0, 255) with sad the sum of the three byte differences. False, with nothing changed, when
// the images do not fit.
bool UpdateDifferenceMemory(const Image& inA, const Image& inB, Image& ioMemory, int inThreshold);

}  // namespace vek::gfx
