// The torso primitives: head ellipse, skull circle, neck band and two shoulder ramps.
#pragma once

#include "unit_webcam_service/playtime/torso/models/Torso.h"

namespace vek::gfx {

struct TorsoShape {
  double mSkullDx = 0.0;
  double mSkullDy = 0.0;  // 0 or negative
  double mSkullRadius = 0.0;
  double mSkullAspect = 0.0;
  double mHeadX = 0.0;
  double mHeadY = 0.0;
  double mHeadHalfWidth = 0.0;
  double mHeadHalfHeight = 0.0;
  double mNeckHalfWidth = 0.0;
  double mReserved[7] = {};
  double mNeckX = 0.0;
  double mLeftShoulderTop = 0.0;  // row offsets from mHeadY
  double mLeftShoulderCorner = 0.0;
  double mLeftShoulderSlope = 0.0;  // percent
  double mLeftShoulderWidth = 0.0;
  double mRightShoulderTop = 0.0;
  double mRightShoulderCorner = 0.0;
  double mRightShoulderWidth = 0.0;
  double mRightShoulderSlope = 0.0;
};

class TorsoModeller {
public:
  using Shape = TorsoShape;

  void Configure(const Variant& /*inParams*/) {}
  void SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool inRespectFace);
  int FreshShape(Shape* outShapes) const;
  void Clamp(Shape& ioShape, bool inRespectFace) const;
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

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  double mFaceX = 0.0;
  double mFaceY = 0.0;
  double mFaceWidth = 0.0;
  double mFaceHeight = 0.0;
  double mHeadMove = 0.0;
  double mHeadHalfWidthMax = 0.0;
  double mSkullRadiusMin = 0.0;
  double mSkullRadiusMax = 0.0;
  double mHeadHalfHeightMax = 0.0;
  double mHeadHalfWidthMin = 0.0;
  double mHeadHalfHeightMin = 0.0;
  double mNeckBase = 0.0;
  double mShoulderWidthMin = 0.0;
  double mShoulderWidthMax = 0.0;
  double mShoulderTopMax = 0.0;
  double mShoulderTopMin = 0.0;
};

}  // namespace vek::gfx
