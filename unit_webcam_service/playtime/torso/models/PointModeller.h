// The point outline: eleven points joined by two head curves and three straight segments a side.
#pragma once

#include "unit_webcam_service/playtime/torso/models/Torso.h"

namespace vek::gfx {

struct TorsoRange {
  double mX0 = 0.0;
  double mY0 = 0.0;
  double mX1 = 0.0;
  double mY1 = 0.0;
};

struct TorsoPoint {
  float mX = 0.0f;
  float mY = 0.0f;
};

struct PointShape {
  double mHeadX = 0.0;
  double mHeadY = 0.0;
  double mHeadHalfWidth = 0.0;
  double mHeadHalfHeight = 0.0;
  TorsoPoint mTop, mUpperLeft, mUpperRight, mLeftSide, mRightSide, mLeftNeck, mRightNeck, mLeftShoulder,
      mRightShoulder, mLeftBottom, mRightBottom;
};

class PointModeller {
public:
  using Shape = PointShape;

  // No settings of its own.
  void Configure(const Variant& /*inParams*/) {}
  void SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool inRespectFace);
  // Writes one shape; returns the count.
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
  // Where the debug lines mark the two head curves: each curve's control value at its start row, or
  // the value at row 0 of the straight line a curve degenerated to.
  void HeadCurveMarks(const Shape& inShape, TorsoPoint& outLeft, TorsoPoint& outRight) const;

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  float mCentre[2] = {0.0f, 0.0f};
  double mFaceX = 0.0;
  double mFaceY = 0.0;
  double mFaceWidth = 0.0;
  double mFaceHeight = 0.0;
  double mRoll = 0.0;
  TorsoRange mTopRange, mUpperRange, mLeftSideRange, mRightSideRange, mLeftNeckRange, mRightNeckRange,
      mLeftShoulderRange, mRightShoulderRange, mLeftBottomRange, mRightBottomRange;
};

}  // namespace vek::gfx
