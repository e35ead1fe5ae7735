#include "unit_webcam_service/playtime/torso/RelaxedModeller.h"

#include "unit_webcam_service/playtime/torso/TorsoSettings.h"
#include "unit_webcam_service/playtime/torso/TorsoSpans.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

// Clamp that tolerates an inverted range by taking the lower bound.
double Limit(double inValue, double inLow, double inHigh) { return std::max(inLow, std::min(inValue, inHigh)); }

int32_t HairMode(const std::string& inText) {
  if (inText == "neck adjust") return 1;
  if (inText == "skull hair") return 16;
  if (inText == "face hair") return 14;
  if (inText == "skull hair or neck") return 22;
  if (inText == "face hair or neck") return 14;
  if (inText == "any") return 26;
  return 0;
}

int32_t EarMode(const std::string& inText) {
  if (inText == "Ear") return 1;
  if (inText == "Headphones") return 2;
  if (inText == "Any") return 3;
  return 0;
}

}  // namespace

void RelaxedModeller::Configure(const Variant& inParams) {
  const std::string model = TorsoSettingText(inParams, "torsoModel", "Relaxed");
  mTall = model.find("Tall") != std::string::npos;
  mShoulders = model.find("Shoulders") != std::string::npos;
  mHairMode = HairMode(TorsoSettingText(inParams, "torsoHairMode", "default"));
  mEarMode = EarMode(TorsoSettingText(inParams, "torsoEarMode", "off"));
  mSkullAspectRange = TorsoSettingInt(inParams, "templateSkullAspect", 0) * 0.005;
}

void RelaxedModeller::SetUp(const TorsoFace& inFace, int32_t inWidth, int32_t inHeight, bool inRespectFace) {
  TakeFace(*this, inFace, inWidth, inHeight);
  mRoll = inFace.mRoll;
  const double fx = mFaceX, fy = mFaceY, fw = mFaceWidth, fh = mFaceHeight, h = inHeight;
  mLeftPhone[0] = float(fx - fw / 2);
  mLeftPhone[1] = float(fy - 0.2 * fh);
  mRightPhone[0] = float(fx + fw / 2);
  mRightPhone[1] = float(fy - 0.2 * fh);
  if (inFace.mHasEarPoints) {
    mLeftEar[0] = inFace.mLeftEar[0];
    mLeftEar[1] = inFace.mLeftEar[1];
    mRightEar[0] = inFace.mRightEar[0];
    mRightEar[1] = inFace.mRightEar[1];
  } else {
    std::copy(mLeftPhone, mLeftPhone + 2, mLeftEar);
    std::copy(mRightPhone, mRightPhone + 2, mRightEar);
  }
  mHeadXMin = -fw / 2;
  mHeadXMax = fw / 2;
  mHeadYRange = fh / 2;
  mHeadHalfWidthMax = mTall ? 0.7 * fw : fw;
  mSkullRadiusMin = mTall ? fw / 4 : 0.4 * fw;
  mSkullRadiusMax = mTall ? 1.25 * fw : 0.85 * fw;
  mSkullDxMin = -fw;
  mSkullDxMax = fw;
  mHeadHalfHeightMax = mTall ? 0.9 * fh : fh;
  mHeadHalfWidthMin = fw / 4;
  mHeadHalfHeightMin = fh / 4;
  mNeckRadiusMax = fw / 2;
  mShoulderWidthMin = inRespectFace ? 0.75 * fw : mTall ? 0.15 * fw : fw / 2;
  mShoulderWidthMax = (mTall || inRespectFace) ? 1.75 * fw : 1.25 * fw;
  mEarRadiusMax = 0.4 * fh;
  mPhoneRadiusMax = 0.75 * fh;
  mSkullTopMax = mTall ? 1.5 * fh : fh;
  if (mTall) {
    mShoulderTopMax = 1.125 * fh;
    mShoulderTopMin = -0.25 * fh;
  } else if (inRespectFace || mShoulders) {
    mShoulderTopMax = 1.5 * fh;
    mShoulderTopMin = -0.15 * fh;
  } else {
    mShoulderTopMax = 0.75 * fh;
    mShoulderTopMin = -0.75 * fh;
  }
  mShoulderBottomMin = fw / 2 + std::min(fw / 4, 0.2 * (h - fy));
  mShoulderBottomMax = (h - fy) + fw / 2;
}

int RelaxedModeller::FreshShape(Shape* outShapes) const {
  Shape& s = outShapes[0];
  FreshPrimitives(s, *this);
  const double fw = mFaceWidth, fh = mFaceHeight;
  s.mNeckRadius = 0.4 * fw;
  s.mLeftShoulderCorner = s.mRightShoulderCorner = mShoulders ? 1.125 * fh : 0.225 * fh;
  s.mLeftHairWidth = s.mRightHairWidth = 0.3125 * fw;
  std::copy(mLeftEar, mLeftEar + 2, s.mLeftEarPoint);
  std::copy(mRightEar, mRightEar + 2, s.mRightEarPoint);
  if (mShoulders) s.mLeftShoulderBottom = s.mRightShoulderBottom = (mHeight - s.mHeadY) / 2 + fw / 2;
  // Derived values stay zero until the clamp fills them.
  s.mPlainHead = false;
  return 1;
}

void RelaxedModeller::Constrain(Shape& s) const {
  s.mNeckRadius = std::min(s.mNeckRadius, s.mHeadHalfWidth);
  if (mShoulders) {
    s.mLeftShoulderTop = std::min(s.mLeftShoulderTop, s.mLeftShoulderCorner);
    s.mRightShoulderTop = std::min(s.mRightShoulderTop, s.mRightShoulderCorner);
    s.mLeftHairWidth = std::min(s.mLeftHairWidth, s.mLeftShoulderWidth);
    s.mRightHairWidth = std::min(s.mRightHairWidth, s.mRightShoulderWidth);
  }
  Derive(s);
}

void RelaxedModeller::Derive(Shape& s) const {
  s.mHasShoulders = mShoulders;
  s.mHairOn = mHairMode != 0;
  if (mShoulders) {
    s.mSkullHair = true;
    s.mFaceHair = false;
  } else {
    s.mSkullHair = false;
    s.mFaceHair = false;
    const bool hair = s.mHairAmount > 0.5;
    if (mHairMode == 26) {
      s.mSkullHair = hair;
      s.mFaceHair = !hair;
    } else if (hair) {
      s.mSkullHair = (mHairMode & 16) != 0;
      s.mFaceHair = (mHairMode & 16) == 0;
    }
  }
  s.mPlainHead = !s.mSkullHair && !s.mFaceHair;
  if (s.mPlainHead) {
    s.mNeckRight = (s.mNeckShift + 1) * s.mNeckRadius + s.mHeadX;
    s.mNeckLeft = (s.mNeckShift - 1) * s.mNeckRadius + s.mHeadX;
  }
  s.mSkullRadiusSq = s.mSkullRadius * s.mSkullRadius;
  if (mEarMode != 0) {
    std::copy(s.mLeftEarPoint, s.mLeftEarPoint + 2, s.mLeftEarCentre);
    std::copy(s.mRightEarPoint, s.mRightEarPoint + 2, s.mRightEarCentre);
    s.mLeftEarRadiusSq = s.mLeftEarRadius * s.mLeftEarRadius;
    s.mRightEarRadiusSq = s.mRightEarRadius * s.mRightEarRadius;
    const double shift = mEarMode == 2 ? s.mSkullDx : s.mSkullDx / 2;
    s.mLeftEarCentre[0] = float(s.mLeftEarCentre[0] + shift);
    s.mRightEarCentre[0] = float(s.mRightEarCentre[0] + shift);
  } else {
    s.mLeftEarRadiusSq = 0.0;
    s.mRightEarRadiusSq = 0.0;
  }
  if (mShoulders) {
    const int32_t cl = int32_t(s.mHeadY + s.mLeftShoulderCorner);
    const int32_t cr = int32_t(s.mHeadY + s.mRightShoulderCorner);
    s.mLeftSlopePerRow = cl < mHeight ? (s.mLeftShoulderBottom - s.mLeftShoulderWidth) / (mHeight - cl) : 0.0;
    s.mRightSlopePerRow = cr < mHeight ? (s.mRightShoulderBottom - s.mRightShoulderWidth) / (mHeight - cr) : 0.0;
  } else {
    s.mLeftSlopePerRow = s.mLeftShoulderSlope / 100.0;
    s.mRightSlopePerRow = s.mRightShoulderSlope / 100.0;
  }
}

void RelaxedModeller::Clamp(Shape& s, bool inRespectFace) const {
  s.mHeadX = Limit(s.mHeadX, mFaceX + mHeadXMin, mFaceX + mHeadXMax);
  s.mHeadY = Limit(s.mHeadY, mFaceY - mHeadYRange, mFaceY + mHeadYRange);
  s.mHeadHalfWidth = Limit(s.mHeadHalfWidth, mHeadHalfWidthMin, mHeadHalfWidthMax);
  s.mHeadHalfHeight = Limit(s.mHeadHalfHeight, mHeadHalfHeightMin, mHeadHalfHeightMax);
  s.mSkullDx = Limit(s.mSkullDx, mSkullDxMin, mSkullDxMax);
  if (mTall) {
    if (s.mSkullRadius - s.mSkullDy > mSkullTopMax) s.mSkullDy = s.mSkullRadius - mSkullTopMax;
  } else if (!inRespectFace) {
    s.mSkullDy = Limit(s.mSkullDy, -mHeadHalfHeightMax, 0.0);
  }
  if (mShoulders) s.mNeckX = s.mHeadX;
  if (!inRespectFace) {
    s.mSkullRadius = Limit(s.mSkullRadius, mSkullRadiusMin, mSkullRadiusMax);
    s.mNeckRadius = Limit(s.mNeckRadius, 0.1 * mNeckRadiusMax, std::max(mNeckRadiusMax, s.mHeadHalfWidth));
  }
  s.mLeftHairWidth = Limit(s.mLeftHairWidth, 0.0, s.mLeftShoulderWidth);
  s.mRightHairWidth = Limit(s.mRightHairWidth, 0.0, s.mRightShoulderWidth);
  if (inRespectFace) {
    s.mHeadX = mFaceX;
    s.mHeadY = mFaceY;
    s.mHeadHalfWidth = mFaceWidth / 2;
    s.mHeadHalfHeight = 0.75 * mFaceHeight;
  }
  switch (mEarMode) {
    case 1: s.mEarAmount = 0.5; break;
    case 2: s.mEarAmount = 1.0; break;
    case 3: break;
    default: s.mEarAmount = 0.0; break;
  }
  double limit = 0.0;
  if (mEarMode != 0) {
    const bool ears = s.mEarAmount < 0.66;
    const float* left = ears ? mLeftEar : mLeftPhone;
    const float* right = ears ? mRightEar : mRightPhone;
    std::copy(left, left + 2, s.mLeftEarPoint);
    std::copy(right, right + 2, s.mRightEarPoint);
    limit = ears ? mEarRadiusMax : mPhoneRadiusMax;
  }
  s.mLeftEarRadius = Limit(s.mLeftEarRadius, 0.0, limit);
  s.mRightEarRadius = Limit(s.mRightEarRadius, 0.0, limit);
  Constrain(s);
}

TorsoSpan RelaxedModeller::RowSpan(const Shape& s, int32_t inY) const {
  TorsoSpan span;
  const double y = inY;
  const double a = y - s.mHeadY;
  if (s.mPlainHead && !s.mHairOn) {
    const double m = s.mLeftShoulderTop + (s.mRightShoulderTop - s.mLeftShoulderTop) / 2;
    const double o = std::fabs(y - m - s.mHeadY);
    if (o < s.mNeckRadius && y < m) {
      const double q = o / s.mNeckRadius;
      const double w = s.mNeckRadius * std::sqrt(1.0 - q * q);
      span.mLeft = int32_t(s.mHeadX - w);
      span.mRight = int32_t(s.mHeadX + w);
    }
  } else if (s.mPlainHead) {
    if (y > s.mHeadY + s.mHeadHalfHeight) {
      span.mLeft = int32_t(s.mNeckLeft);
      span.mRight = int32_t(s.mNeckRight);
    }
  } else if (y > s.mHeadY) {
    span.mLeft = span.mRight = int32_t(s.mHeadX);
  }

  const int32_t tL = int32_t(s.mHeadY + s.mLeftShoulderTop);
  const int32_t cL = s.mHasShoulders ? int32_t(s.mHeadY + s.mLeftShoulderCorner) : int32_t(tL + s.mLeftShoulderCorner);
  const int32_t tR = int32_t(s.mHeadY + s.mRightShoulderTop);
  const int32_t cR =
      s.mHasShoulders ? int32_t(s.mHeadY + s.mRightShoulderCorner) : int32_t(tR + s.mRightShoulderCorner);
  auto extent = [&](int32_t ts, int32_t tc, double width, double slope) {
    double g;
    if (y >= tc) g = (y - tc) * slope + width;
    else if (s.mHasShoulders) g = 0.0;
    else g = width * (y - ts) / double(tc - ts);
    return int32_t(g);
  };
  if (y > tL) WidenSpanLeft(span, s.mNeckX - extent(tL, cL, s.mLeftShoulderWidth, s.mLeftSlopePerRow));
  if (y > tR) WidenSpanRight(span, s.mNeckX + extent(tR, cR, s.mRightShoulderWidth, s.mRightSlopePerRow));

  if (std::fabs(a) < s.mHeadHalfHeight) {
    const double q = a / s.mHeadHalfHeight;
    const double w = s.mHeadHalfWidth * std::sqrt(1.0 - q * q);
    WidenSpan(span, s.mHeadX - w, s.mHeadX + w);
  }
  if (s.mLeftEarRadius != 0.0) {
    const double e = y - s.mLeftEarCentre[1];
    if (s.mLeftEarRadiusSq > e * e) WidenSpanLeft(span, s.mLeftEarCentre[0] - std::sqrt(s.mLeftEarRadiusSq - e * e));
  }
  if (s.mRightEarRadius != 0.0) {
    const double e = y - s.mRightEarCentre[1];
    if (s.mRightEarRadiusSq > e * e) WidenSpanRight(span, s.mRightEarCentre[0] + std::sqrt(s.mRightEarRadiusSq - e * e));
  }
  const double d = std::fabs(y - s.mHeadY - s.mSkullDy);
  if (d < s.mSkullRadius) {
    const double r = std::sqrt(s.mSkullRadiusSq - d * d);
    WidenSpan(span, s.mHeadX + s.mSkullDx - r * s.mSkullAspect, s.mHeadX + s.mSkullDx + r * s.mSkullAspect);
  }
  if (s.mSkullDy < a && a < 0) {
    const double c = s.mHeadX + a * s.mSkullDx / s.mSkullDy;
    const double h = s.mHeadHalfWidth + (s.mSkullRadius - s.mHeadHalfWidth) * a / s.mSkullDy;
    WidenSpan(span, c - h, c + h);
  }
  if (s.mSkullHair) {
    const double dd = y - s.mHeadY - s.mSkullDy;
    if (dd > 0) {
      const int32_t g = int32_t(s.mHeadY + s.mSkullDy);
      // A ramp of no height adds nothing.
      if (y < cL) {
        if (s.mHasShoulders) {
          if (y < tL) {
            if (tL != g)
              WidenSpanLeft(span, s.mHeadX + s.mSkullDx - s.mSkullRadius +
                                  (y - g) / double(tL - g) * (s.mSkullRadius - s.mSkullDx - s.mLeftHairWidth));
          } else if (cL != tL) {
            WidenSpanLeft(span, s.mHeadX - s.mLeftHairWidth -
                                (y - tL) / double(cL - tL) * (s.mLeftShoulderWidth - s.mLeftHairWidth));
          }
        } else if (cL != g) {
          WidenSpanLeft(span, s.mHeadX + s.mSkullDx - s.mSkullRadius +
                              dd / double(cL - g) * (s.mSkullRadius - s.mLeftHairWidth));
        }
      }
      if (y < cR) {
        if (s.mHasShoulders) {
          if (y < tR) {
            if (tR != g)
              WidenSpanRight(span, s.mHeadX + s.mSkullDx + s.mSkullRadius +
                                   (y - g) / double(tR - g) * (s.mRightHairWidth - s.mSkullRadius - s.mSkullDx));
          } else if (cR != tR) {
            WidenSpanRight(span, s.mHeadX + s.mRightHairWidth -
                                 (y - tR) / double(cR - tR) * (s.mRightHairWidth - s.mRightShoulderWidth));
          }
        } else if (cR != g) {
          WidenSpanRight(span, s.mHeadX + s.mSkullDx + s.mSkullRadius +
                               dd / double(cR - g) * (s.mRightHairWidth - s.mSkullRadius));
        }
      }
    }
  } else if (s.mFaceHair && y > s.mHeadY) {
    if (y < cL)
      WidenSpanLeft(span, s.mHeadX - s.mHeadHalfWidth +
                          (s.mHeadHalfWidth - s.mLeftHairWidth) * (y - s.mHeadY) / (cL - s.mHeadY));
    if (y < cR)
      WidenSpanRight(span, s.mHeadX + s.mHeadHalfWidth +
                           (s.mRightHairWidth - s.mHeadHalfWidth) * (y - s.mHeadY) / (cR - s.mHeadY));
  }
  return span;
}

void RelaxedModeller::BuildSpans(const Shape& s, int32_t inWidth, int32_t inHeight, SpanList& outSpans) const {
  const double top = std::min(s.mHeadY + s.mSkullDy - s.mSkullRadius, s.mHeadY - s.mHeadHalfHeight);
  FillSpans(top, inWidth, inHeight, outSpans, [&](int32_t inY) { return RowSpan(s, inY); });
}

}  // namespace vek::gfx
