#include "unit_webcam_service/playtime/torso/models/TorsoShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gfx::torso2 {

namespace {

// Truncation toward zero, kept inside int range for shapes far outside the picture.
int32_t Truncate(double inX) {
  if (!(inX > -1.0e9)) return -1000000000;
  if (inX > 1.0e9) return 1000000000;
  return int32_t(inX);
}

double Lerp(double inY, double inY0, double inX0, double inY1, double inX1) {
  return inX0 + (inY - inY0) * (inX1 - inX0) / (inY1 - inY0);
}

}  // namespace

void TorsoShape::Init(double inWidth, double inHeight) {
  const double w = inWidth, h = inHeight;
  mFaceU = 0.0;
  mFaceV = 0.0;
  mFaceRadius = 0.4 * w;
  mCrownU = 0.0;
  mCrownV = -0.3 * h;
  mCrownRadius = 0.5 * w;
  mNeckHalfWidth = 0.3 * w;
  mNeckLength = 0.3 * h;
  mLeftShoulderHalfWidth = mRightShoulderHalfWidth = w;
  mLeftShoulderDrop = mRightShoulderDrop = 0.35 * h;
  mLeftHipHalfWidth = mRightHipHalfWidth = 1.25 * w;
  mLeftHipDrop = mRightHipDrop = 2.0 * h;
}

void TorsoShape::Local(double inU, double inV, double& outX, double& outY) const {
  const double c = mTurn[0], s = mTurn[2];
  outX = inU * c + inV * s;
  outY = -inU * s + inV * c;
}

void TorsoShape::Place(int /*inWidth*/, int inHeight) {
  const double theta = std::atan2(mSmoothX - mFaceX, double(inHeight) - mFaceY);
  const double c = std::cos(theta), s = std::sin(theta);
  mTurn[0] = c;
  mTurn[1] = -s;
  mTurn[2] = s;
  mTurn[3] = c;
  double dx, dy;
  Local(mFaceU, mFaceV, dx, dy);
  mP1[0] = mFaceX + dx;
  mP1[1] = mSmoothY + dy;
  Local(mCrownU, mCrownV, dx, dy);
  mP2[0] = mFaceX + dx;
  mP2[1] = mSmoothY + dy;
  mS[0] = mP1[0] + mNeckLength * s;
  mS[1] = mSmoothY + mNeckLength * c;
  const auto fromNeck = [&](double inU, double inV, double* outPoint) {
    Local(inU, inV, dx, dy);
    outPoint[0] = mS[0] + dx;
    outPoint[1] = mS[1] + dy;
  };
  fromNeck(-mLeftShoulderHalfWidth, mLeftShoulderDrop, mL1);
  fromNeck(mRightShoulderHalfWidth, mRightShoulderDrop, mR1);
  fromNeck(-mLeftHipHalfWidth, mLeftHipDrop, mL2);
  fromNeck(mRightHipHalfWidth, mRightHipDrop, mR2);
}

void TorsoShape::RowSpan(int inY, int inWidth, int32_t& outLeft, int32_t& outRight) const {
  const double y = inY;
  int32_t left = inWidth, right = 0;
  const auto cover = [&](double inLeft, double inRight) {
    left = std::min(left, Truncate(inLeft));
    right = std::max(right, Truncate(inRight));
  };
  const auto disc = [&](const double* inCentre, double inRadius) {
    const double dy = inCentre[1] - y;
    if (inRadius > std::fabs(dy)) {
      const double half = std::sqrt(inRadius * inRadius - dy * dy);
      cover(inCentre[0] - half, inCentre[0] + half);
    }
  };
  disc(mP2, mCrownRadius);
  disc(mP1, mFaceRadius);
  if (mP2[1] < y && y < mP1[1]) {
    cover(Lerp(y, mP2[1], mP2[0] - mCrownRadius, mP1[1], mP1[0] - mFaceRadius),
          Lerp(y, mP2[1], mP2[0] + mCrownRadius, mP1[1], mP1[0] + mFaceRadius));
  }
  if (y > mP1[1]) {
    const double centre = mP1[0] + (y - mP1[1]) * mTurn[2];
    cover(centre - mNeckHalfWidth, centre + mNeckHalfWidth);
  }
  if (y >= mS[1]) {
    double l, r;
    if (y < mL1[1]) l = Lerp(y, mS[1], mS[0], mL1[1], mL1[0]);
    else if (y < mL2[1]) l = Lerp(y, mL1[1], mL1[0], mL2[1], mL2[0]);
    else l = mL2[0];
    if (y < mR1[1]) r = Lerp(y, mS[1], mS[0], mR1[1], mR1[0]);
    else if (y < mR2[1]) r = Lerp(y, mR1[1], mR1[0], mR2[1], mR2[0]);
    else r = mR2[0];
    cover(l, r);
  }
  outLeft = std::clamp(left, 0, inWidth);
  outRight = std::clamp(right, 0, inWidth);
}

void TorsoShape::Grow(double inK) {
  const double k = inK, w = mFaceWidth, h = mFaceHeight;
  mNeckHalfWidth *= 1.0 + k;
  mFaceRadius *= 1.0 + k;
  mCrownRadius *= 1.0 + k;
  mCrownV -= 0.35 * h * k;
  if (k > 0.0) {
    mNeckLength -= 0.75 * h * k;
    mLeftShoulderDrop += 0.5 * h * k;
    mRightShoulderDrop += 0.5 * h * k;
  } else {
    mNeckLength -= 0.5 * h * k;
    mLeftShoulderDrop -= 0.5 * h * k;
    mRightShoulderDrop -= 0.5 * h * k;
  }
  mLeftShoulderHalfWidth += 0.25 * w * k;
  mRightShoulderHalfWidth += 0.25 * w * k;
  mLeftHipHalfWidth += 0.15 * w * k;
  mRightHipHalfWidth += 0.15 * w * k;
}

int TorsoShape::FirstRow() const {
  return std::max(0, std::min(Truncate(mP2[1] - mCrownRadius), Truncate(mP1[1] - mFaceRadius)));
}

void FillShape(Image& ioImage, const TorsoShape& inShape, uint8_t inValue) {
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  for (int y = inShape.FirstRow(); y < height; ++y) {
    int32_t left, right;
    inShape.RowSpan(y, width, left, right);
    if (left < right) std::memset(ioImage.GetWritableRow(y) + left, inValue, size_t(right - left));
  }
}

}  // namespace vek::gfx::torso2
