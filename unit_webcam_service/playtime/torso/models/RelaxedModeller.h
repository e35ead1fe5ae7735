// The relaxed shape: head ellipse, skull circle, neck band, shoulder ramps, optional hair from the
// skull or the face, ear or headphone circles, and shoulders that can end at chosen bottom widths.
#pragma once

#include "unit_webcam_service/playtime/torso/models/Torso.h"

namespace vek::gfx {

struct RelaxedShape {
  double mSkullDx = 0.0;
  double mSkullDy = 0.0;
  double mSkullRadius = 0.0;
  double mSkullAspect = 0.0;
  double mHeadX = 0.0;
  double mHeadY = 0.0;
  double mHeadHalfWidth = 0.0;
  double mHeadHalfHeight = 0.0;
  double mNeckRadius = 0.0;
  double mNeckShift = 0.0;  // in neck half-widths
  double mHairAmount = 0.0;
  double mLeftHairWidth = 0.0;
  double mRightHairWidth = 0.0;
  double mEarAmount = 0.0;  // below 0.66 ears, from 0.66 headphones
  double mLeftEarRadius = 0.0;
  double mRightEarRadius = 0.0;
  double mNeckX = 0.0;
  double mLeftShoulderTop = 0.0;
  double mLeftShoulderCorner = 0.0;
  double mLeftShoulderSlope = 0.0;
  double mLeftShoulderWidth = 0.0;
  double mRightShoulderTop = 0.0;
  double mRightShoulderCorner = 0.0;
  double mRightShoulderWidth = 0.0;
  double mRightShoulderSlope = 0.0;
  float mLeftEarPoint[2] = {0.0f, 0.0f};
  float mRightEarPoint[2] = {0.0f, 0.0f};
  bool mHasShoulders = false;
  double mLeftShoulderBottom = 0.0;
  double mRightShoulderBottom = 0.0;
  // Derived by RelaxedModeller::Derive.
  bool mPlainHead = true;
  bool mSkullHair = false;
  bool mFaceHair = false;
  bool mHairOn = false;
  double mNeckLeft = 0.0;
  double mNeckRight = 0.0;
  double mSkullRadiusSq = 0.0;
  double mLeftEarRadiusSq = 0.0;
  double mRightEarRadiusSq = 0.0;
  double mLeftSlopePerRow = 0.0;
  double mRightSlopePerRow = 0.0;
  float mLeftEarCentre[2] = {0.0f, 0.0f};
  float mRightEarCentre[2] = {0.0f, 0.0f};
};

class RelaxedModeller {
public:
  using Shape = RelaxedShape;

  // "torsoModel", "torsoHairMode", "torsoEarMode" and "templateSkullAspect".
  void Configure(const Variant& inParams);
  void SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool inRespectFace);
  int FreshShape(Shape* outShapes) const;
  void Clamp(Shape& ioShape, bool inRespectFace) const;
  // The limits every clamp and perturbation ends with, then the derived values.
  void Constrain(Shape& ioShape) const;
  void Derive(Shape& ioShape) const;
  TorsoSpan RowSpan(const Shape& inShape, int32_t inY) const;
  void BuildSpans(const Shape& inShape, int32_t inWidth, int32_t inHeight, SpanList& outSpans) const;
  // The start candidates of a frame with a face (the fresh shape alone unless tracking); returns
  // the count. Sets the ranges the candidates and the search move in.
  int Candidates(const Shape& inPrevious, bool inTracking, double inDx, double inDy, Shape* outShapes);
  // The start candidates of a frame without a face; returns the count.
  int LostFaceCandidates(const Shape& inPrevious, bool inRespectFace, Shape* outShapes);
  // One random mutation of the groups the choice picks, by the step (0: a random step).
  void Perturb(Shape& ioShape, double inStep, int32_t inChoice, bool inRespectFace) const;
  // Below this many minor choices the search draws a random step for one fixed choice.
  int32_t MinorThreshold() const;
  // Head ranges of a fresh start or a lost face: anywhere within the largest head.
  void WidenHeadRanges();

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  double mFaceX = 0.0;
  double mFaceY = 0.0;
  double mFaceWidth = 0.0;
  double mFaceHeight = 0.0;
  double mRoll = 0.0;
  float mLeftEar[2] = {0.0f, 0.0f};
  float mRightEar[2] = {0.0f, 0.0f};
  float mLeftPhone[2] = {0.0f, 0.0f};
  float mRightPhone[2] = {0.0f, 0.0f};
  double mHeadXMin = 0.0;
  double mHeadXMax = 0.0;
  double mHeadYRange = 0.0;
  double mHeadHalfWidthMax = 0.0;
  double mSkullAspectRange = 0.0;
  double mSkullRadiusMin = 0.0;
  double mSkullRadiusMax = 0.0;
  double mSkullDxMin = 0.0;
  double mSkullDxMax = 0.0;
  double mHeadHalfHeightMax = 0.0;
  double mHeadHalfWidthMin = 0.0;
  double mHeadHalfHeightMin = 0.0;
  double mNeckRadiusMax = 0.0;
  double mShoulderWidthMin = 0.0;
  double mShoulderWidthMax = 0.0;
  double mEarRadiusMax = 0.0;
  double mPhoneRadiusMax = 0.0;
  double mSkullTopMax = 0.0;
  double mShoulderTopMax = 0.0;
  double mShoulderTopMin = 0.0;
  double mShoulderBottomMin = 0.0;
  double mShoulderBottomMax = 0.0;
  bool mTall = false;
  bool mShoulders = false;
  int32_t mHairMode = 0;
  int32_t mEarMode = 0;
};

}  // namespace vek::gfx
