#include "unit_webcam_service/playtime/torso/TorsoModeller.h"

#include "unit_webcam_service/playtime/torso/TorsoSpans.h"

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

}  // namespace vek::gfx
