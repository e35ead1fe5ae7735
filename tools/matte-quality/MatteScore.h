// How well a matte agrees with a reference person mask, measured as the reference tool measures
// it: both thresholded at 128 for the overlap (IoU) and the outline (boundary F-score within 3
// pixels, the frame's edge not being an outline, and within a tolerance that grows with the frame:
// 3 pixels per 360 rows), and the mean absolute difference of the soft masks. A matte of another
// size is first resized to the reference's. Between frames: how much the matte changes, over the
// frame and in a band around the true outline, where a wavering edge shows.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::tools {

struct MatteScore {
  double mIoU = 0.0;
  double mMad = 0.0;              // 0 (same) to 1
  double mBoundaryF = 0.0;         // within kBoundaryTolerance
  double mBoundaryFScaled = 0.0;   // within ScaledTolerance of the frame's height
  int mScaledTolerance = 0;
  double mBoundaryPrecision = 0.0;
  double mBoundaryRecall = 0.0;
  double mReferenceShare = 0.0;   // share of the frame that is person in the reference
  double mMatteShare = 0.0;       // and in the matte
};

inline constexpr int kBoundaryTolerance = 3;
inline constexpr int kEdgeBandRadius = 5;

// 3 pixels per 360 rows, rounded, at least 1.
int ScaledTolerance(int inHeight);

// Both "UInt8"; false when either is not, or the matte cannot be resized.
bool ScoreMatte(const gfx::Image& inReference, const gfx::Image& inMatte, MatteScore& outScore);

// The mean absolute change from inBefore to inAfter (0 to 1): over the whole frame, and over the
// pixels within kEdgeBandRadius of the outline of inTruth (thresholded at 128). All "UInt8" of one
// size; false otherwise. A truth without an outline gives a band change of 0.
bool MatteChange(const gfx::Image& inTruth, const gfx::Image& inBefore, const gfx::Image& inAfter,
                 double& outFrameChange, double& outBandChange);

}  // namespace vek::tools
