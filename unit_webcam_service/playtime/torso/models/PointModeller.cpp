#include "unit_webcam_service/playtime/torso/models/PointModeller.h"

#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSpans.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

constexpr double kDiagonal = 0.70710678118;

// The straight line x = m y + n through two points; the vertical mean of both when they share a row.
class Segment {
public:
  Segment(const TorsoPoint& inA, const TorsoPoint& inB) {
    if (inA.mY == inB.mY) {
      mSlope = 0.0;
      mOffset = (double(inA.mX) + inB.mX) / 2.0;
    } else {
      mSlope = (double(inB.mX) - inA.mX) / (double(inB.mY) - inA.mY);
      mOffset = inA.mX - inA.mY * mSlope;
    }
  }
  double At(double inY) const { return mSlope * inY + mOffset; }
  double Offset() const { return mOffset; }

private:
  double mSlope;
  double mOffset;
};

// x as a function of the row: a quadratic Bezier through three points, or the straight line through
// the first and last when the middle point gives no usable control value.
class HeadCurve {
public:
  HeadCurve(const TorsoPoint& inP0, const TorsoPoint& inP1, const TorsoPoint& inP2)
      : mX0(inP0.mX), mY0(inP0.mY), mX2(inP2.mX), mY2(inP2.mY), mLine(inP0, inP2) {
    const double dy = mY2 - mY0;
    if (std::fabs(dy) > 0.01) {
      const double a = (double(inP1.mY) - mY0) / dy;
      if (a >= 0.0 && a <= 1.0) {
        const double s1 = std::sqrt(a);
        const double den = 2.0 * s1 * (1.0 - s1);
        if (std::fabs(den) > 0.001) {
          mControl = (double(inP1.mX) - (1.0 - s1) * (1.0 - s1) * mX0 - a * mX2) / den;
          mCurved = true;
        }
      }
    }
  }
  double At(double inY) const {
    if (!mCurved) return mLine.At(inY);
    const double t = (inY - mY0) / (mY2 - mY0);
    if (t < 0.0 || t > 1.0) return mX2;
    const double s = std::sqrt(t);
    return ((1.0 - s) * mX0 + 2.0 * s * mControl) * (1.0 - s) + t * mX2;
  }
  // The control value at the start row, or the straight line's value at row 0.
  TorsoPoint Mark() const {
    return mCurved ? TorsoPoint{float(mControl), float(mY0)} : TorsoPoint{float(mLine.Offset()), 0.0f};
  }

private:
  double mX0, mY0, mX2, mY2;
  Segment mLine;
  double mControl = 0.0;
  bool mCurved = false;
};

// The outline of one side, built once per shape.
struct Side {
  Side(const TorsoPoint& inTop, const TorsoPoint& inUpper, const TorsoPoint& inSide, const TorsoPoint& inNeck,
       const TorsoPoint& inShoulder, const TorsoPoint& inBottom)
      : mCurve(inTop, inUpper, inSide), mUpper(inSide, inNeck), mMiddle(inNeck, inShoulder),
        mLower(inShoulder, inBottom), mSideY(inSide.mY), mNeckY(inNeck.mY), mShoulderY(inShoulder.mY) {}
  int32_t At(double inY) const {
    double x;
    if (inY < mSideY) x = mCurve.At(inY);
    else if (inY < mNeckY) x = mUpper.At(inY);
    else if (inY < mShoulderY) x = mMiddle.At(inY);
    else x = mLower.At(inY);
    return int32_t(x);
  }
  HeadCurve mCurve;
  Segment mUpper, mMiddle, mLower;
  double mSideY, mNeckY, mShoulderY;
};

struct Outline {
  explicit Outline(const PointShape& inShape)
      : mLeft(inShape.mTop, inShape.mUpperLeft, inShape.mLeftSide, inShape.mLeftNeck, inShape.mLeftShoulder,
              inShape.mLeftBottom),
        mRight(inShape.mTop, inShape.mUpperRight, inShape.mRightSide, inShape.mRightNeck, inShape.mRightShoulder,
               inShape.mRightBottom),
        mTopY(inShape.mTop.mY) {}
  TorsoSpan At(int32_t inY) const {
    TorsoSpan span;
    const double y = double(inY);
    if (y < mTopY) return span;
    span.mLeft = mLeft.At(y);
    span.mRight = mRight.At(y);
    return span;
  }
  Side mLeft, mRight;
  double mTopY;
};

TorsoPoint Middle(const TorsoRange& inRange) {
  return {float((inRange.mX0 + inRange.mX1) / 2.0), float((inRange.mY0 + inRange.mY1) / 2.0)};
}

void ClampPoint(TorsoPoint& ioPoint, const TorsoRange& inRange) {
  ioPoint.mX = float(std::clamp(double(ioPoint.mX), inRange.mX0, inRange.mX1));
  ioPoint.mY = float(std::clamp(double(ioPoint.mY), inRange.mY0, inRange.mY1));
}

// The two upper points live on the face's upward diagonals: their coordinates turned by 45 degrees
// about the face centre, and back.
TorsoPoint UpperLeftToRotated(const TorsoPoint& inPoint, double inCx, double inCy) {
  const double dx = inPoint.mX - inCx, dy = inPoint.mY - inCy;
  return {float(kDiagonal * (dx - dy)), float(kDiagonal * (dx + dy))};
}

TorsoPoint UpperLeftFromRotated(const TorsoPoint& inUV, double inCx, double inCy) {
  const double u = inUV.mX, v = inUV.mY;
  return {float(inCx + kDiagonal * u + kDiagonal * v), float(inCy - kDiagonal * u + kDiagonal * v)};
}

TorsoPoint UpperRightToRotated(const TorsoPoint& inPoint, double inCx, double inCy) {
  const double dx = inPoint.mX - inCx, dy = inPoint.mY - inCy;
  return {float(kDiagonal * (dx + dy)), float(kDiagonal * (dy - dx))};
}

TorsoPoint UpperRightFromRotated(const TorsoPoint& inUV, double inCx, double inCy) {
  const double u = inUV.mX, v = inUV.mY;
  return {float(inCx + kDiagonal * u - kDiagonal * v), float(inCy + kDiagonal * u + kDiagonal * v)};
}

void MovePoint(TorsoPoint& ioPoint, double inDx, double inDy) {
  ioPoint.mX = float(ioPoint.mX + inDx);
  ioPoint.mY = float(ioPoint.mY + inDy);
}

// Every point, or the head and neck points only (top to the right neck point).
void MovePoints(PointShape& ioShape, double inDx, double inDy, bool inHeadAndNeckOnly) {
  TorsoPoint* points[] = {&ioShape.mTop,         &ioShape.mUpperLeft,    &ioShape.mUpperRight, &ioShape.mLeftSide,
                          &ioShape.mRightSide,   &ioShape.mLeftNeck,     &ioShape.mRightNeck,  &ioShape.mLeftShoulder,
                          &ioShape.mRightShoulder, &ioShape.mLeftBottom, &ioShape.mRightBottom};
  const int count = inHeadAndNeckOnly ? 7 : 11;
  for (int i = 0; i < count; ++i) MovePoint(*points[i], inDx, inDy);
}

}  // namespace

void PointModeller::SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool) {
  TakeFace(*this, inFace, inWidth, inHeight);
  mRoll = inFace.mRoll;
  mCentre[0] = float(mFaceX);
  mCentre[1] = float(mFaceY);
  const double fx = mFaceX, fy = mFaceY, fw = mFaceWidth, fh = mFaceHeight, h = inHeight;
  mTopRange = {fx - fw / 8, fy - 1.5 * fh, fx + fw / 8, fy - fh / 2};
  mUpperRange = {-fw / 8, -1.5 * fh, fw / 8, -fh / 2};
  mLeftSideRange = {fx - fw, fy, fx - 3 * fw / 8, fy};
  mRightSideRange = {fx + 3 * fw / 8, fy, fx + fw, fy};
  mLeftNeckRange = {fx - fw, fy + 0.1, fx - fw / 10, fy + fh};
  mRightNeckRange = {fx + fw / 10, fy + 0.1, fx + fw, fy + fh};
  mLeftShoulderRange = {fx - 1.75 * fw, fy + fh / 4, fx - fw / 2, fy + 1.5 * fh};
  mRightShoulderRange = {fx + fw / 2, fy + fh / 4, fx + 1.75 * fw, fy + 1.5 * fh};
  const double b = fw / 2 + std::min(fw / 4, 0.2 * (h - fy));
  double r = (h - fy) / fw;
  if (r > 0) r = std::sqrt(r);
  const double t = (1.5 * r + 0.5) * fw;
  mLeftBottomRange = {fx - t, h, fx - b, h};
  mRightBottomRange = {fx + b, h, fx + t, h};
}

int PointModeller::FreshShape(Shape* outShapes) const {
  Shape& shape = outShapes[0];
  shape = Shape();
  shape.mHeadX = mFaceX;
  shape.mHeadY = mFaceY;
  shape.mHeadHalfWidth = mFaceWidth / 2;
  shape.mHeadHalfHeight = mFaceHeight / 2;
  shape.mTop = Middle(mTopRange);
  // The upper points sit on the two upward diagonals at the middle of the rotated range.
  const float v = float((mUpperRange.mY0 + mUpperRange.mY1) / 2.0);
  const float kv = float(kDiagonal * v);
  shape.mUpperLeft = {mCentre[0] + kv, mCentre[1] + kv};
  shape.mUpperRight = {mCentre[0] - kv, mCentre[1] + kv};
  shape.mLeftSide = Middle(mLeftSideRange);
  shape.mRightSide = Middle(mRightSideRange);
  shape.mLeftNeck = Middle(mLeftNeckRange);
  shape.mRightNeck = Middle(mRightNeckRange);
  shape.mLeftShoulder = Middle(mLeftShoulderRange);
  shape.mRightShoulder = Middle(mRightShoulderRange);
  shape.mLeftBottom = Middle(mLeftBottomRange);
  shape.mRightBottom = Middle(mRightBottomRange);
  return 1;
}

void PointModeller::Clamp(Shape& ioShape, bool) const {
  const double k = kDiagonal;
  const double cx = mCentre[0], cy = mCentre[1];
  ClampPoint(ioShape.mTop, mTopRange);
  {
    const double dx = ioShape.mUpperLeft.mX - cx, dy = ioShape.mUpperLeft.mY - cy;
    const double u = std::clamp(k * (dx - dy), mUpperRange.mX0, mUpperRange.mX1);
    const double v = std::clamp(k * (dx + dy), mUpperRange.mY0, mUpperRange.mY1);
    ioShape.mUpperLeft = {float(cx + k * u + k * v), float(cy - k * u + k * v)};
  }
  {
    const double dx = ioShape.mUpperRight.mX - cx, dy = ioShape.mUpperRight.mY - cy;
    const double u = std::clamp(k * (dx + dy), mUpperRange.mX0, mUpperRange.mX1);
    const double v = std::clamp(k * (dy - dx), mUpperRange.mY0, mUpperRange.mY1);
    ioShape.mUpperRight = {float(cx + k * u - k * v), float(cy + k * u + k * v)};
  }
  ClampPoint(ioShape.mLeftSide, mLeftSideRange);
  ClampPoint(ioShape.mRightSide, mRightSideRange);
  ClampPoint(ioShape.mLeftNeck, mLeftNeckRange);
  ClampPoint(ioShape.mRightNeck, mRightNeckRange);
  ClampPoint(ioShape.mLeftShoulder, mLeftShoulderRange);
  ClampPoint(ioShape.mRightShoulder, mRightShoulderRange);
  ClampPoint(ioShape.mLeftBottom, mLeftBottomRange);
  ClampPoint(ioShape.mRightBottom, mRightBottomRange);
}

TorsoSpan PointModeller::RowSpan(const Shape& inShape, int32_t inY) const { return Outline(inShape).At(inY); }

void PointModeller::BuildSpans(const Shape& inShape, int32_t inWidth, int32_t inHeight, SpanList& outSpans) const {
  const Outline outline(inShape);
  // The top row as an integer, 0 when above row 1.
  const double first = inShape.mTop.mY < 1.0f ? 0.0 : double(inShape.mTop.mY);
  FillSpans(first, inWidth, inHeight, outSpans, [&](int32_t inY) { return outline.At(inY); });
}

int PointModeller::Candidates(const Shape& inPrevious, bool inTracking, double inDx, double inDy, Shape* outShapes) {
  FreshShape(outShapes);
  if (!inTracking) return 1;
  outShapes[1] = inPrevious;
  if (inDx == 0.0 && inDy == 0.0) return 2;
  outShapes[2] = inPrevious;
  MovePoints(outShapes[2], inDx, inDy, false);
  outShapes[3] = inPrevious;
  MovePoints(outShapes[3], inDx, inDy, true);
  if (inDx == 0.0 || inDy == 0.0) return 4;
  outShapes[4] = inPrevious;
  MovePoints(outShapes[4], inDx, 0.0, false);
  outShapes[5] = inPrevious;
  MovePoints(outShapes[5], 0.0, inDy, false);
  return 6;
}

int PointModeller::LostFaceCandidates(const Shape& inPrevious, bool, Shape* outShapes) {
  outShapes[0] = inPrevious;
  return 1;
}

void PointModeller::Perturb(Shape& ioShape, double inStep, int32_t inChoice, bool) const {
  const int32_t mask = PartMasks[inChoice & 15];
  const double cx = mCentre[0], cy = mCentre[1];
  if (mask & 8) {
    MovePointTowards(ioShape.mTop, mTopRange, inStep);
    MovePointTowards(ioShape.mLeftSide, mLeftSideRange, inStep);
    MovePointTowards(ioShape.mRightSide, mRightSideRange, inStep);
    TorsoPoint uv = UpperLeftToRotated(ioShape.mUpperLeft, cx, cy);
    MovePointTowards(uv, mUpperRange, inStep);
    ioShape.mUpperLeft = UpperLeftFromRotated(uv, cx, cy);
    uv = UpperRightToRotated(ioShape.mUpperRight, cx, cy);
    MovePointTowards(uv, mUpperRange, inStep);
    ioShape.mUpperRight = UpperRightFromRotated(uv, cx, cy);
  }
  if (mask & 2) MovePointTowards(ioShape.mLeftShoulder, mLeftShoulderRange, inStep);
  if (mask & 32) MovePointTowards(ioShape.mRightShoulder, mRightShoulderRange, inStep);
  if (mask & 4) MovePointTowards(ioShape.mLeftNeck, mLeftNeckRange, inStep);
  if (mask & 16) MovePointTowards(ioShape.mRightNeck, mRightNeckRange, inStep);
  if (mask & 1) MovePointTowards(ioShape.mLeftBottom, mLeftBottomRange, inStep);
  if (mask & 64) MovePointTowards(ioShape.mRightBottom, mRightBottomRange, inStep);
}

int32_t PointModeller::MinorThreshold() const { return 16; }

void PointModeller::HeadCurveMarks(const Shape& inShape, TorsoPoint& outLeft, TorsoPoint& outRight) const {
  outLeft = HeadCurve(inShape.mTop, inShape.mUpperLeft, inShape.mLeftSide).Mark();
  outRight = HeadCurve(inShape.mTop, inShape.mUpperRight, inShape.mRightSide).Mark();
}

}  // namespace vek::gfx
