// The parametric person of the template torso model: a face disc and a crown disc, a neck band and a
// torso polygon with shoulders and hips, turned about the body axis from the face towards the bottom
// edge at the smoothed face column. Offsets marked local are in the turned frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

// A namespace of its own: the torso modeller has a shape record of the same name.
namespace vek::gfx::torso2 {

struct TorsoShape {
  // The face the shape was last fitted to (centre and size, processing pixels).
  double mFaceX = 0.0;
  double mFaceY = 0.0;
  double mFaceWidth = 0.0;
  double mFaceHeight = 0.0;
  // The 16 parameters the search moves (local offsets).
  double mFaceU = 0.0;
  double mFaceV = 0.0;
  double mFaceRadius = 0.0;
  double mCrownU = 0.0;
  double mCrownV = 0.0;
  double mCrownRadius = 0.0;
  double mNeckHalfWidth = 0.0;
  double mNeckLength = 0.0;
  double mLeftShoulderHalfWidth = 0.0;
  double mRightShoulderHalfWidth = 0.0;
  double mLeftShoulderDrop = 0.0;
  double mRightShoulderDrop = 0.0;
  double mLeftHipHalfWidth = 0.0;
  double mRightHipHalfWidth = 0.0;
  double mLeftHipDrop = 0.0;
  double mRightHipDrop = 0.0;
  // Means of the face centre over the last fits.
  double mSmoothX = 0.0;
  double mSmoothY = 0.0;
  // cos, -sin, sin, cos of the body axis angle.
  double mTurn[4] = {0.0, 0.0, 0.0, 0.0};
  // Derived points, x then y: face disc centre, crown disc centre, neck base, shoulders, hips.
  double mP1[2] = {0.0, 0.0};
  double mP2[2] = {0.0, 0.0};
  double mS[2] = {0.0, 0.0};
  double mL1[2] = {0.0, 0.0};
  double mR1[2] = {0.0, 0.0};
  double mL2[2] = {0.0, 0.0};
  double mR2[2] = {0.0, 0.0};

  // The parameters for a face of this size.
  void Init(double inWidth, double inHeight);
  // Turns the body axis and derives the points for an image of this size.
  void Place(int inWidth, int inHeight);
  // Columns [outLeft, outRight) the placed shape covers in row inY, clamped to [0, inWidth]; empty
  // when outLeft >= outRight.
  void RowSpan(int inY, int inWidth, int32_t& outLeft, int32_t& outRight) const;
  // Grows (k > 0) or shrinks (k < 0) the head, neck and shoulders by a fraction of the face size.
  void Grow(double inK);
  // The image offset of a local offset.
  void Local(double inU, double inV, double& outX, double& outY) const;
  // The first row any part of the placed shape can reach.
  int FirstRow() const;
};

// Sets the row spans of the placed shape to the value, from its first row down to the last.
void FillShape(Image& ioImage, const TorsoShape& inShape, uint8_t inValue);

}  // namespace vek::gfx::torso2
