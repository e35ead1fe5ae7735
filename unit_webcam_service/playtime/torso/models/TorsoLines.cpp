// The torso model described as coloured line segments for the debug overlay: the fitted outline (or
// every shape the search tried), the ranges the shape family searches, and the lines of the
// template maker and of the edge detector.
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "vek/Random.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vek::gfx {

namespace {

struct LineColour {
  float mR, mG, mB;
};

constexpr LineColour kMagenta{1.0f, 0.0f, 1.0f};
constexpr LineColour kBlue{0.0f, 0.0f, 1.0f};
constexpr LineColour kCyan{0.0f, 1.0f, 1.0f};
constexpr LineColour kGreen{0.0f, 1.0f, 0.0f};

void AddLine(std::vector<TorsoLine>& ioLines, double inX0, double inY0, double inX1, double inY1,
             const LineColour& inColour) {
  TorsoLine line;
  line.mX0 = float(inX0);
  line.mY0 = float(inY0);
  line.mX1 = float(inX1);
  line.mY1 = float(inY1);
  line.mZ0 = line.mZ1 = 0.5f;
  line.mR = inColour.mR;
  line.mG = inColour.mG;
  line.mB = inColour.mB;
  ioLines.push_back(line);
}

// Rows from the top; every run of non-empty rows starts with its top edge, then each row joins its
// ends to the row above. The bottom stays open.
void AddOutline(std::vector<TorsoLine>& ioLines, const SpanList& inSpans, int32_t inRows, const LineColour& inColour) {
  const int32_t rows = std::min(inRows, int32_t(inSpans.size()));
  bool previous = false;
  int32_t previousLeft = 0, previousRight = 0;
  for (int32_t y = 0; y < rows; ++y) {
    const TorsoSpan& span = inSpans[size_t(y)];
    if (span.mLeft >= span.mRight) {
      previous = false;
      continue;
    }
    if (!previous) {
      AddLine(ioLines, span.mLeft, y, span.mRight, y, inColour);
    } else {
      AddLine(ioLines, previousLeft, y - 1, span.mLeft, y, inColour);
      AddLine(ioLines, previousRight, y - 1, span.mRight, y, inColour);
    }
    previous = true;
    previousLeft = span.mLeft;
    previousRight = span.mRight;
  }
}

// A range drawn as a rectangle; a range of no width or height is drawn two pixels across.
template <class Transform>
void AddRange(std::vector<TorsoLine>& ioLines, double inX0, double inY0, double inX1, double inY1,
              const LineColour& inColour, const Transform& inTransform) {
  if (inX0 == inX1) {
    inX0 -= 1;
    inX1 += 1;
  }
  if (inY0 == inY1) {
    inY0 -= 1;
    inY1 += 1;
  }
  const double corners[5][2] = {{inX0, inY0}, {inX1, inY0}, {inX1, inY1}, {inX0, inY1}, {inX0, inY0}};
  for (int i = 0; i < 4; ++i) {
    double ax, ay, bx, by;
    inTransform(corners[i][0], corners[i][1], ax, ay);
    inTransform(corners[i + 1][0], corners[i + 1][1], bx, by);
    AddLine(ioLines, ax, ay, bx, by, inColour);
  }
}

void AddRange(std::vector<TorsoLine>& ioLines, double inX0, double inY0, double inX1, double inY1,
              const LineColour& inColour) {
  AddRange(ioLines, inX0, inY0, inX1, inY1, inColour, [](double inX, double inY, double& outX, double& outY) {
    outX = inX;
    outY = inY;
  });
}

void AddRange(std::vector<TorsoLine>& ioLines, const TorsoRange& inRange, const LineColour& inColour) {
  AddRange(ioLines, inRange.mX0, inRange.mY0, inRange.mX1, inRange.mY1, inColour);
}

void AddCross(std::vector<TorsoLine>& ioLines, double inX, double inY, const LineColour& inColour) {
  AddLine(ioLines, inX, inY - 2, inX, inY + 2, inColour);
  AddLine(ioLines, inX - 2, inY, inX + 2, inY, inColour);
}

void AddPointModellerLines(std::vector<TorsoLine>& ioLines, const PointModeller& inModeller,
                           const PointShape& inShape) {
  const PointModeller& m = inModeller;
  for (const TorsoRange* range : {&m.mTopRange, &m.mLeftSideRange, &m.mRightSideRange, &m.mLeftNeckRange,
                                  &m.mRightNeckRange, &m.mLeftShoulderRange, &m.mRightShoulderRange,
                                  &m.mLeftBottomRange, &m.mRightBottomRange})
    AddRange(ioLines, *range, kBlue);

  // The limits the bottom points move in, over eleven rows from the face down to the bottom.
  auto limits = [&](int inStep, double outX[4], double& outY) {
    const double y = m.mFaceY + (m.mHeight - m.mFaceY) * inStep / 10.0;
    const double dy = y - m.mFaceY;
    const double inner = m.mFaceWidth * 0.5 + std::min(m.mFaceWidth * 0.25, dy * 0.2);
    double s = dy / m.mFaceWidth;
    if (s > 0) s = std::sqrt(s);
    const double outer = (s * 1.5 + 0.5) * m.mFaceWidth;
    outX[0] = m.mFaceX - inner;
    outX[1] = m.mFaceX + inner;
    outX[2] = m.mFaceX - outer;
    outX[3] = m.mFaceX + outer;
    outY = y;
  };
  double previousX[4], previousY;
  limits(0, previousX, previousY);
  for (int i = 1; i <= 10; ++i) {
    double x[4], y;
    limits(i, x, y);
    for (int k = 0; k < 4; ++k) AddLine(ioLines, previousX[k], previousY, x[k], y, kBlue);
    std::copy(x, x + 4, previousX);
    previousY = y;
  }

  // The upper points' range lies on the face's two upward diagonals.
  constexpr double kCos = 0.70710677;
  for (const double sine : {kCos, -kCos}) {
    AddRange(ioLines, m.mUpperRange.mX0, m.mUpperRange.mY0, m.mUpperRange.mX1, m.mUpperRange.mY1, kBlue,
             [&](double inX, double inY, double& outX, double& outY) {
               outX = m.mFaceX + inX * kCos + inY * sine;
               outY = m.mFaceY - inX * sine + inY * kCos;
             });
  }

  for (const TorsoPoint* p : {&inShape.mTop, &inShape.mUpperLeft, &inShape.mUpperRight, &inShape.mLeftSide,
                              &inShape.mRightSide, &inShape.mLeftNeck, &inShape.mRightNeck, &inShape.mLeftShoulder,
                              &inShape.mRightShoulder, &inShape.mLeftBottom, &inShape.mRightBottom})
    AddCross(ioLines, p->mX, p->mY, kCyan);
  TorsoPoint left, right;
  m.HeadCurveMarks(inShape, left, right);
  AddCross(ioLines, left.mX, left.mY, kCyan);
  AddCross(ioLines, right.mX, right.mY, kCyan);
}

void AddRelaxedModellerLines(std::vector<TorsoLine>& ioLines, const RelaxedModeller& inModeller,
                             const RelaxedShape& inShape) {
  const RelaxedModeller& m = inModeller;
  const RelaxedShape& s = inShape;
  if (!m.mShoulders) return;
  const double fx = m.mFaceX, fy = m.mFaceY, bottom = m.mHeight;
  AddCross(ioLines, fx - s.mLeftHairWidth, fy + s.mLeftShoulderTop, kCyan);
  AddCross(ioLines, fx + s.mRightHairWidth, fy + s.mRightShoulderTop, kCyan);
  AddCross(ioLines, fx - s.mLeftShoulderWidth, fy + s.mLeftShoulderCorner, kCyan);
  AddCross(ioLines, fx + s.mRightShoulderWidth, fy + s.mRightShoulderCorner, kCyan);
  AddCross(ioLines, fx + s.mSkullDx, fy + s.mSkullDy, kCyan);
  AddRange(ioLines, fx - m.mShoulderWidthMin, fy + m.mShoulderTopMin, fx - m.mShoulderWidthMax, fy + m.mShoulderTopMax,
           kCyan);
  AddRange(ioLines, fx + m.mShoulderWidthMin, fy + m.mShoulderTopMin, fx + m.mShoulderWidthMax, fy + m.mShoulderTopMax,
           kCyan);
  AddCross(ioLines, fx - s.mLeftShoulderBottom, bottom - 1, kCyan);
  AddCross(ioLines, fx + s.mRightShoulderBottom, bottom - 1, kCyan);
  AddRange(ioLines, fx + m.mShoulderBottomMin, bottom, fx + m.mShoulderBottomMax, bottom - 4, kGreen);
  AddRange(ioLines, fx - m.mShoulderBottomMin, bottom, fx - m.mShoulderBottomMax, bottom - 4, kGreen);
}

}  // namespace

template <class Modeller>
void TorsoImpl<Modeller>::GetLines(std::vector<TorsoLine>& outLines) {
  if (!mModelValid) return;
  const int32_t rows = mLabelView.GetHeight();
  if (mLineMode && !mKeptSpans.empty()) {
    for (const SpanList& spans : mKeptSpans) {
      LineColour colour;
      colour.mR = float(Rand15() / double(kRand15Max));
      colour.mG = float(Rand15() / double(kRand15Max));
      colour.mB = float(Rand15() / double(kRand15Max));
      AddOutline(outLines, spans, rows, colour);
    }
  } else {
    SpanList spans;
    mModeller.BuildSpans(mBestModel, mWidth, mHeight, spans);
    AddOutline(outLines, spans, rows, kMagenta);
  }

  if constexpr (std::is_same_v<Modeller, PointModeller>) AddPointModellerLines(outLines, mModeller, mBestModel);
  if constexpr (std::is_same_v<Modeller, RelaxedModeller>) AddRelaxedModellerLines(outLines, mModeller, mBestModel);

  if (mTorsoFromFace) {
    std::vector<OutlineLine> outline;
    mTorsoFromFace->GetLandmarkOutline(outline, mLineMode != 0);
    for (const OutlineLine& line : outline) {
      const float* v = line.mValues;
      outLines.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]});
    }
  }
  if (mEdgeDetector) mEdgeDetector->GetLines(outLines);
}

template void TorsoImpl<PointModeller>::GetLines(std::vector<TorsoLine>&);
template void TorsoImpl<RelaxedModeller>::GetLines(std::vector<TorsoLine>&);
template void TorsoImpl<TorsoModeller>::GetLines(std::vector<TorsoLine>&);

}  // namespace vek::gfx
