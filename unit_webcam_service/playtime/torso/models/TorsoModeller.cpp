#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSpans.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// Half-extent of a shoulder on row y: a ramp from 0 at its top row to the width at its corner row,
// then the slope (percent per row) below.
bool ShoulderExtent(double inY, double inHeadY, double inTop, double inCorner, double inWidth, double inSlope,
                    int32_t& outExtent) {
  const int32_t ts = int32_t(inHeadY + inTop);
  if (!(inY > ts)) return false;
  const int32_t tc = int32_t(inHeadY + inCorner);
  double g;
  if (inY >= tc) g = (inY - tc) * inSlope / 100.0 + inWidth;
  else g = inWidth * (inY - ts) / double(tc - ts);
  outExtent = int32_t(g);
  return true;
}

}  // namespace

void TorsoModeller::SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool) {
  TakeFace(*this, inFace, inWidth, inHeight);
  const double fw = mFaceWidth, fh = mFaceHeight;
  mHeadMove = 0.2 * fw;
  mHeadHalfWidthMax = fw;
  mSkullRadiusMin = 0.4 * fw;
  mSkullRadiusMax = 1.25 * fw;
  mHeadHalfHeightMax = fh;
  mHeadHalfWidthMin = fw / 4;
  mHeadHalfHeightMin = fh / 4;
  mNeckBase = fw / 2;
  mShoulderWidthMin = fw;
  mShoulderWidthMax = 2 * fw;
  mShoulderTopMax = fh / 2;
  mShoulderTopMin = -fh;
}

int TorsoModeller::FreshShape(Shape* outShapes) const {
  Shape& s = outShapes[0];
  FreshPrimitives(s, *this);
  s.mNeckHalfWidth = 0.2 * mFaceWidth;
  s.mLeftShoulderCorner = s.mRightShoulderCorner = 0.975 * mFaceHeight;
  return 1;
}

void TorsoModeller::Clamp(Shape& ioShape, bool inRespectFace) const {
  ioShape.mHeadX = std::clamp(ioShape.mHeadX, mFaceX - mHeadMove, mFaceX + mHeadMove);
  ioShape.mHeadY = std::clamp(ioShape.mHeadY, mFaceY - mHeadMove, mFaceY + mHeadMove);
  ioShape.mHeadHalfWidth = std::clamp(ioShape.mHeadHalfWidth, mHeadHalfWidthMin, mHeadHalfWidthMax);
  ioShape.mHeadHalfHeight = std::clamp(ioShape.mHeadHalfHeight, mHeadHalfHeightMin, mHeadHalfHeightMax);
  ioShape.mSkullDx = std::clamp(ioShape.mSkullDx, -mHeadHalfWidthMax / 2, mHeadHalfWidthMax / 2);
  ioShape.mSkullDy = std::clamp(ioShape.mSkullDy, -mHeadHalfHeightMax, 0.0);
  ioShape.mSkullRadius = std::clamp(ioShape.mSkullRadius, mSkullRadiusMin, mSkullRadiusMax);
  ioShape.mNeckHalfWidth = std::clamp(ioShape.mNeckHalfWidth, 0.01 * mNeckBase,
                                      std::max(0.01 * mNeckBase, ioShape.mSkullRadius));
  if (inRespectFace) {
    ioShape.mHeadX = mFaceX;
    ioShape.mHeadY = mFaceY;
    ioShape.mHeadHalfWidth = mFaceWidth / 2;
    ioShape.mHeadHalfHeight = 0.75 * mFaceHeight;
  }
  ioShape.mNeckX = ioShape.mHeadX;
  ioShape.mRightShoulderTop = ioShape.mLeftShoulderTop;
}

TorsoSpan TorsoModeller::RowSpan(const Shape& s, int32_t inY) const {
  TorsoSpan span;
  const double y = inY;
  const double u = y - s.mHeadY;
  if (y > s.mHeadY + s.mHeadHalfHeight / 2 || y > s.mHeadY + s.mSkullDy) {
    span.mLeft = int32_t(s.mNeckX - s.mNeckHalfWidth);
    span.mRight = int32_t(std::max(0.0, s.mNeckX + s.mNeckHalfWidth));
  }
  int32_t g;
  if (ShoulderExtent(y, s.mHeadY, s.mLeftShoulderTop, s.mLeftShoulderCorner, s.mLeftShoulderWidth,
                     s.mLeftShoulderSlope, g))
    WidenSpanLeft(span, s.mNeckX - g);
  if (ShoulderExtent(y, s.mHeadY, s.mRightShoulderTop, s.mRightShoulderCorner, s.mRightShoulderWidth,
                     s.mRightShoulderSlope, g))
    WidenSpanRight(span, s.mNeckX + g);
  if (std::fabs(u) < s.mHeadHalfHeight) {
    const double q = u / s.mHeadHalfHeight;
    const double w = s.mHeadHalfWidth * std::sqrt(1.0 - q * q);
    WidenSpan(span, s.mHeadX - w, s.mHeadX + w);
  }
  const double d = std::fabs(s.mHeadY + s.mSkullDy - y);
  if (d < s.mSkullRadius) {
    const double a = std::sqrt(s.mSkullRadius * s.mSkullRadius - d * d);
    WidenSpan(span, s.mHeadX + s.mSkullDx - a * s.mSkullAspect, s.mHeadX + s.mSkullDx + a * s.mSkullAspect);
  }
  if (s.mSkullDy < u && u < 0) {
    const double c = s.mHeadX + u * s.mSkullDx / s.mSkullDy;
    const double h = s.mHeadHalfWidth + (s.mSkullRadius - s.mHeadHalfWidth) * u / s.mSkullDy;
    WidenSpan(span, c - h, c + h);
  }
  return span;
}

void TorsoModeller::BuildSpans(const Shape& s, int32_t inWidth, int32_t inHeight, SpanList& outSpans) const {
  const double top = std::min(s.mHeadY + s.mSkullDy - s.mSkullRadius, s.mHeadY - s.mHeadHalfHeight);
  FillSpans(top, inWidth, inHeight, outSpans, [&](int32_t inY) { return RowSpan(s, inY); });
}

int TorsoModeller::Candidates(const Shape& inPrevious, bool inTracking, double inDx, double inDy, Shape* outShapes) {
  if (!inTracking) {
    mHeadMove = mHeadHalfWidthMax;
    return FreshShape(outShapes);
  }
  // While tracking the head moves at most half its own half-width from the face.
  mHeadMove = inPrevious.mHeadHalfWidth / 2;
  TrackingCandidates(*this, inPrevious, outShapes);
  if (inDx == 0.0 && inDy == 0.0) return 3;
  Shape& whole = outShapes[3] = inPrevious;
  whole.mHeadX += inDx;
  whole.mNeckX += inDx;
  whole.mHeadY += inDy;
  // Shoulder tops are offsets from the head: subtracting the move keeps them on their rows.
  Shape& head = outShapes[4] = inPrevious;
  head.mHeadX += inDx;
  head.mHeadY += inDy;
  head.mLeftShoulderTop -= inDy;
  head.mRightShoulderTop -= inDy;
  if (inDx == 0.0 || inDy == 0.0) return 5;
  Shape& across = outShapes[5] = inPrevious;
  across.mHeadX += inDx;
  across.mNeckX += inDx;
  Shape& down = outShapes[6] = inPrevious;
  down.mHeadY += inDy;
  down.mLeftShoulderTop -= inDy;
  down.mRightShoulderTop -= inDy;
  return 7;
}

int TorsoModeller::LostFaceCandidates(const Shape& inPrevious, bool inRespectFace, Shape* outShapes) {
  mHeadMove = mHeadHalfWidthMax;
  return NudgedCandidates(inPrevious, inRespectFace, outShapes);
}

void TorsoModeller::Perturb(Shape& s, double inStep, int32_t inChoice, bool inRespectFace) const {
  const double fw = mFaceWidth, fh = mFaceHeight;
  const int32_t low = inChoice & 3;
  if (low == 3 || (inChoice & 1) == 0) {
    if (!inRespectFace) {
      s.mHeadX = MoveTowards(s.mHeadX, mFaceX - mHeadMove, mFaceX + mHeadMove, inStep);
      s.mHeadY = MoveTowards(s.mHeadY, mFaceY - mHeadMove, mFaceY + mHeadMove, inStep);
      s.mHeadHalfWidth = MoveTowards(s.mHeadHalfWidth, mHeadHalfWidthMin, mHeadHalfWidthMax, inStep);
      s.mHeadHalfHeight = MoveTowards(s.mHeadHalfHeight, mHeadHalfHeightMin, mHeadHalfHeightMax, inStep);
    }
    s.mSkullDx = MoveTowards(s.mSkullDx, -mHeadHalfWidthMax / 2, mHeadHalfWidthMax / 2, inStep);
    s.mSkullDy = MoveTowards(s.mSkullDy, -mHeadHalfHeightMax, 0.0, inStep);
    s.mSkullRadius = MoveTowards(s.mSkullRadius, mSkullRadiusMin, mSkullRadiusMax, inStep);
    s.mNeckHalfWidth =
        MoveTowards(s.mNeckHalfWidth, inRespectFace ? fw / 2 : 0.01 * mNeckBase, s.mSkullRadius, inStep);
  }
  if (low != 2) {
    s.mNeckX = MoveTowards(s.mNeckX, s.mHeadX - fw / 4, s.mHeadX + fw / 4, inStep);
    const int32_t k = low == 3 ? 0 : inChoice % 3;
    if (k % 2 == 0) {
      s.mLeftShoulderTop = MoveTowards(s.mLeftShoulderTop, mShoulderTopMin, mShoulderTopMax, inStep);
      s.mLeftShoulderCorner = MoveTowards(s.mLeftShoulderCorner, s.mLeftShoulderTop + fh / 16,
                                          s.mLeftShoulderTop + 0.75 * fh, inStep);
      s.mLeftShoulderWidth = MoveTowards(s.mLeftShoulderWidth, mShoulderWidthMin, mShoulderWidthMax, inStep);
      s.mLeftShoulderSlope = MoveTowards(s.mLeftShoulderSlope, -20.0, 100.0, inStep);
    }
    if ((k & 2) == 0) {
      s.mRightShoulderTop = MoveTowards(s.mRightShoulderTop, mShoulderTopMin, mShoulderTopMax, inStep);
      s.mRightShoulderCorner = MoveTowards(s.mRightShoulderCorner, s.mRightShoulderTop + fh / 16,
                                           s.mRightShoulderTop + 0.75 * fh, inStep);
      s.mRightShoulderWidth = MoveTowards(s.mRightShoulderWidth, mShoulderWidthMin, mShoulderWidthMax, inStep);
      s.mRightShoulderSlope = MoveTowards(s.mRightShoulderSlope, -20.0, 100.0, inStep);
    }
  }
  s.mNeckX = s.mHeadX;
  s.mRightShoulderTop = s.mLeftShoulderTop;
}

int32_t TorsoModeller::MinorThreshold() const { return 4; }

}  // namespace vek::gfx
