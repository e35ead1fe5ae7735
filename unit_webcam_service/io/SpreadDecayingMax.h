// Spreads the bright values of an 8-bit grey image over their neighbourhood with a linear falloff,
// so nearer depth bleeds smoothly over what lies behind it before views are rendered.
#pragma once

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include <cstdint>

namespace vek::gfx {

// Every target pixel becomes the largest of source(k) - |x - k| x step along its row, step =
// (inStrength x 512 + t / 2) / t with t = 3 x max(1, width x inSpan) (at least 1); with
// inVertical the result also spreads along columns with twice the step. Only width, height and
// stride of the descriptors are used, one byte per pixel; source and target are distinct. False
// (target untouched) when the sizes differ or a buffer is missing; images narrower or lower than 2,
// or a span below 2, are copied.
bool SpreadDecayingMax(const uint8_t* inSource, const ImageDescriptor& inSourceDesc, uint8_t* outTarget,
                       const ImageDescriptor& inTargetDesc, int inStrength, int inSpan, bool inVertical);

}  // namespace vek::gfx
