// The stereo layouts the frame sources offer by name, read from bare tags.
#pragma once

#include "unit_webcam_service/io/StereoLayout.h"

#include <array>

namespace lumora {

inline constexpr int kPredefinedStereoLayoutCount = 4;

// "3di" and "3dir" (pairs restricted), "lrq" and "rlq". Built on first use, not at start-up: a
// restricted pair asks the registry whether full format support is on, which nothing may do before
// main runs.
const std::array<vek::gfx::StereoLayout, kPredefinedStereoLayoutCount>& PredefinedStereoLayouts();

}  // namespace lumora
