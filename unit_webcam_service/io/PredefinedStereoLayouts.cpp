#include "unit_webcam_service/io/PredefinedStereoLayouts.h"

namespace lumora {

namespace {

// A bare tag, not a file name: no name-tag search and no registry default.
vek::gfx::StereoLayout FromTag(const char* inTag, bool inRestrictPairs) {
  return vek::gfx::StereoLayout::FromLocator(vek::MBString(inTag), false, inRestrictPairs);
}

}  // namespace

const std::array<vek::gfx::StereoLayout, kPredefinedStereoLayoutCount>& PredefinedStereoLayouts() {
  static const std::array<vek::gfx::StereoLayout, kPredefinedStereoLayoutCount> layouts = {
      FromTag("3di", true), FromTag("3dir", true), FromTag("lrq", false), FromTag("rlq", false)};
  return layouts;
}

}  // namespace lumora
