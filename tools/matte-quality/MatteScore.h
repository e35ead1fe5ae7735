// How well a matte agrees with a reference person mask, measured as the reference tool measures
// it: both thresholded at 128 for the overlap (IoU) and the outline (boundary F-score within 3
// pixels, the frame's edge not being an outline), and the mean absolute difference of the soft
// masks. A matte of another size is first resized to the reference's.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::tools {

struct MatteScore {
  double mIoU = 0.0;
  double mMad = 0.0;              // 0 (same) to 1
  double mBoundaryF = 0.0;
  double mBoundaryPrecision = 0.0;
  double mBoundaryRecall = 0.0;
  double mReferenceShare = 0.0;   // share of the frame that is person in the reference
  double mMatteShare = 0.0;       // and in the matte
};

inline constexpr int kBoundaryTolerance = 3;

// Both "UInt8"; false when either is not, or the matte cannot be resized.
bool ScoreMatte(const gfx::Image& inReference, const gfx::Image& inMatte, MatteScore& outScore);

}  // namespace vek::tools
