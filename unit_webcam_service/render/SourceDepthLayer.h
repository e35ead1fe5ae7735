// One layer of a scene given as colour and depth: the views of the high-quality source-and-depth
// task are synthesised from a list of these.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace lumora {

struct SourceDepthLayer {
  // "RGBA32f", channels 0 to 1, alpha 1 opaque.
  vek::gfx::Image mColour;
  // "Float32" of the colour's size; larger values are nearer, expected in 0 to 1.
  vek::gfx::Image mDepth;
  // In pixels of parallax: neighbours whose depth step reaches it are not joined by a span.
  int32_t mDiscontinuityThreshold = 0;
};

}  // namespace lumora
