// The table of the single-threaded occlusion methods (0 to 16): each method's profile scope name,
// whether it runs coarse to fine on the pyramid, the value its output starts from, and its pass.
// A pyramid method's pass runs once per level (level 3 first) on that level's colour and output;
// the others run once on the caller's images.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

struct OcclusionLevel {
  const Image* mColour;
  Image* mOutput;
  int mLevel;
  // Level 0's width over this level's width.
  int mScale;
};

struct OcclusionMethod {
  const char* mName;
  bool mPyramid;
  uint8_t mStart;
  void (*mPass)(const OcclusionLevel& inLevel);
};

inline constexpr int kOcclusionTableSize = 17;
extern const OcclusionMethod kOcclusionMethods[kOcclusionTableSize];

}  // namespace vek::gfx
