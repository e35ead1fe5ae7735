#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"

#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSpans.h"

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

void RelaxedModeller::WidenHeadRanges() {
  mHeadXMin = -mHeadHalfWidthMax;
  mHeadXMax = mHeadHalfWidthMax;
  mHeadYRange = mHeadHalfHeightMax;
}

int RelaxedModeller::Candidates(const Shape& inPrevious, bool inTracking, double inDx, double inDy,
                                Shape* outShapes) {
  if (!inTracking) {
    WidenHeadRanges();
    return FreshShape(outShapes);
  }
  // While tracking the head stays near the face; the skull may still sit a face width aside.
  const double c = mTall ? 0.25 : 0.5;
  mHeadXMin = -c * mFaceWidth;
  mHeadXMax = c * mFaceWidth;
  mHeadYRange = c * mFaceHeight;
  mSkullDxMin = -mFaceWidth;
  mSkullDxMax = mFaceWidth;
  TrackingCandidates(*this, inPrevious, outShapes);
  if (inDx == 0.0 && inDy == 0.0) return 3;
  // Offsets from the head (shoulder tops, and the corners with shoulders) lose the move so that
  // those parts stay on their rows.
  auto keepRows = [&](Shape& ioShape, bool inCorners) {
    ioShape.mLeftShoulderTop -= inDy;
    ioShape.mRightShoulderTop -= inDy;
    if (inCorners && mShoulders) {
      ioShape.mLeftShoulderCorner -= inDy;
      ioShape.mRightShoulderCorner -= inDy;
    }
  };
  auto moveEars = [](Shape& ioShape, double inEx, double inEy) {
    ioShape.mLeftEarPoint[0] = float(ioShape.mLeftEarPoint[0] + inEx);
    ioShape.mLeftEarPoint[1] = float(ioShape.mLeftEarPoint[1] + inEy);
    ioShape.mRightEarPoint[0] = float(ioShape.mRightEarPoint[0] + inEx);
    ioShape.mRightEarPoint[1] = float(ioShape.mRightEarPoint[1] + inEy);
  };
  Shape& whole = outShapes[3] = inPrevious;
  whole.mHeadX += inDx;
  whole.mNeckX += inDx;
  whole.mHeadY += inDy;
  moveEars(whole, 0.0, inDy);
  keepRows(whole, true);
  Shape& head = outShapes[4] = inPrevious;
  head.mHeadX += inDx;
  head.mHeadY += inDy;
  moveEars(head, inDx, inDy);
  keepRows(head, true);
  if (inDx == 0.0 || inDy == 0.0) return 5;
  Shape& across = outShapes[5] = inPrevious;
  across.mHeadX += inDx;
  across.mNeckX += inDx;
  moveEars(across, inDx, 0.0);
  Shape& down = outShapes[6] = inPrevious;
  down.mHeadY += inDy;
  moveEars(down, 0.0, inDy);
  keepRows(down, false);
  return 7;
}

int RelaxedModeller::LostFaceCandidates(const Shape& inPrevious, bool inRespectFace, Shape* outShapes) {
  WidenHeadRanges();
  const int count = NudgedCandidates(inPrevious, inRespectFace, outShapes);
  // The left ear point goes with the head; the right one stays.
  const double shift = 0.1 * inPrevious.mHeadHalfWidth;
  if (count == 3) {
    outShapes[1].mLeftEarPoint[0] = float(outShapes[1].mLeftEarPoint[0] + shift);
    outShapes[2].mLeftEarPoint[0] = float(outShapes[2].mLeftEarPoint[0] - shift);
  }
  return count;
}

void RelaxedModeller::Perturb(Shape& s, double inStep, int32_t inChoice, bool inRespectFace) const {
  const int32_t mask = mShoulders ? PartMasks[inChoice & 15] : PartMasks[inChoice & 3];
  const double fh = mFaceHeight, step = inStep;
  if (mask & 8) {
    if (inRespectFace) {
      s.mSkullRadius = MoveTowards(s.mSkullRadius, fh / 2, mSkullRadiusMax, step);
      s.mSkullDy = MoveTowards(s.mSkullDy, s.mSkullRadius - 1.5 * fh, 0.0, step);
      s.mSkullDx = MoveTowards(s.mSkullDx, -s.mSkullRadius / 2, s.mSkullRadius / 2, step);
    } else {
      const double oldHeadY = s.mHeadY;
      s.mHeadX = MoveTowards(s.mHeadX, mFaceX + mHeadXMin, mFaceX + mHeadXMax, step);
      s.mHeadY = MoveTowards(s.mHeadY, mFaceY - mHeadYRange, mFaceY + mHeadYRange, step);
      s.mHeadHalfWidth = MoveTowards(s.mHeadHalfWidth, mHeadHalfWidthMin, mHeadHalfWidthMax, step);
      s.mHeadHalfHeight = MoveTowards(s.mHeadHalfHeight, mHeadHalfHeightMin, mHeadHalfHeightMax, step);
      s.mLeftShoulderTop += oldHeadY - s.mHeadY;
      s.mRightShoulderTop += oldHeadY - s.mHeadY;
      s.mSkullRadius = MoveTowards(s.mSkullRadius, mSkullRadiusMin, mSkullRadiusMax, step);
      if (mTall) {
        s.mSkullDy = MoveTowards(s.mSkullDy, s.mSkullRadius - mSkullTopMax, 0.0, step);
        s.mSkullDx = MoveTowards(s.mSkullDx, s.mSkullRadius + mSkullDxMin, mSkullDxMax - s.mSkullRadius, step);
      } else {
        s.mSkullDx = MoveTowards(s.mSkullDx, mSkullDxMin, mSkullDxMax, step);
        s.mSkullDy = MoveTowards(s.mSkullDy, -mHeadHalfHeightMax, 0.0, step);
        if (s.mSkullRadius - s.mSkullDy > mHeadHalfHeightMax) s.mSkullDy = s.mSkullRadius - mHeadHalfHeightMax;
      }
    }
    s.mSkullAspect = MoveTowards(s.mSkullAspect, 1.0 - mSkullAspectRange, 1.0 + mSkullAspectRange, step);
    if (mEarMode == 3) s.mEarAmount = MoveTowards(s.mEarAmount, 0.0, 1.0, step);
    if (s.mEarAmount > 0.33) {
      const double limit = s.mEarAmount > 0.66 ? mPhoneRadiusMax : mEarRadiusMax;
      s.mLeftEarRadius = MoveTowards(s.mLeftEarRadius, 0.0, limit, step);
      s.mRightEarRadius = MoveTowards(s.mRightEarRadius, 0.0, limit, step);
    }
    if (mHairMode & 2) s.mHairAmount = MoveTowards(s.mHairAmount, 0.0, 1.0, step);
    if (mEarMode == 3) s.mEarAmount = MoveTowards(s.mEarAmount, 0.0, 1.0, step);
    if (mHairMode & 1) {
      s.mNeckRadius = MoveTowards(s.mNeckRadius, 0.1 * mNeckRadiusMax, mNeckRadiusMax, step);
      s.mNeckShift = MoveTowards(s.mNeckShift, -1.0, 1.0, step);
    }
  }
  if (mShoulders) {
    // One side ending at a chosen bottom width: corner and width, top, bottom, hair.
    auto side = [&](double& ioCorner, double& ioWidth, double& ioTop, double& ioBottom, double& ioHair,
                    int32_t inCornerBit, int32_t inTopBit, int32_t inBottomBit) {
      if (mask & inCornerBit) {
        ioCorner = MoveTowards(ioCorner, mShoulderTopMin, mShoulderTopMax, step);
        ioWidth = MoveTowards(ioWidth, mShoulderWidthMin, mShoulderWidthMax, step);
      }
      if (mask & inTopBit) ioTop = MoveTowards(ioTop, s.mSkullDy, ioCorner, step);
      if (mask & inBottomBit) ioBottom = MoveTowards(ioBottom, mShoulderBottomMin, mShoulderBottomMax, step);
      if (mask & inTopBit) ioHair = MoveTowards(ioHair, mHeadHalfWidthMin, ioWidth, step);
    };
    side(s.mLeftShoulderCorner, s.mLeftShoulderWidth, s.mLeftShoulderTop, s.mLeftShoulderBottom, s.mLeftHairWidth, 2, 4,
         1);
    side(s.mRightShoulderCorner, s.mRightShoulderWidth, s.mRightShoulderTop, s.mRightShoulderBottom,
         s.mRightHairWidth, 32, 16, 64);
  } else {
    if (mask & (4 | 16)) {
      if (mTall) s.mNeckX = MoveTowards(s.mNeckX, s.mHeadX + mHeadXMin, s.mHeadX + mHeadXMax, step);
      else s.mNeckX = MoveTowards(s.mNeckX, s.mHeadX - mHeadHalfWidthMin, s.mHeadX + mHeadHalfWidthMin, step);
    }
    // One side: its top, corner and width, slope and hair, each on its bit. Both hair widths follow
    // the left group's bit.
    auto side = [&](double& ioTop, double& ioCorner, double& ioWidth, double& ioSlope, double& ioHair, int32_t inTopBit,
                    int32_t inCornerBit, int32_t inSlopeBit) {
      if (mask & inTopBit) ioTop = MoveTowards(ioTop, mShoulderTopMin, mShoulderTopMax, step);
      if (mask & inCornerBit) {
        ioCorner = MoveTowards(ioCorner, fh / 16, 0.75 * fh, step);
        ioWidth = MoveTowards(ioWidth, mShoulderWidthMin, mShoulderWidthMax, step);
      }
      if (mask & inSlopeBit) ioSlope = MoveTowards(ioSlope, -20.0, 100.0, step);
      if ((mask & 4) && s.mHairAmount >= 0.33) ioHair = MoveTowards(ioHair, 0.0, ioWidth, step);
    };
    side(s.mLeftShoulderTop, s.mLeftShoulderCorner, s.mLeftShoulderWidth, s.mLeftShoulderSlope, s.mLeftHairWidth, 4, 2,
         1);
    side(s.mRightShoulderTop, s.mRightShoulderCorner, s.mRightShoulderWidth, s.mRightShoulderSlope, s.mRightHairWidth,
         16, 32, 64);
  }
  Constrain(s);
}

int32_t RelaxedModeller::MinorThreshold() const { return mShoulders ? 16 : 4; }

}  // namespace vek::gfx
