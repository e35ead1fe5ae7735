// Shared steps of the shape families: taking the face, the fresh head and shoulders of the primitive
// shapes, widening a row's span by a primitive, and filling a span list from a first row down with
// columns clipped to the picture.
#pragma once

#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include <algorithm>
#include <cstdint>

namespace vek::gfx {

template <class Modeller>
void TakeFace(Modeller& ioModeller, const TorsoFace& inFace, int32_t inWidth, int32_t inHeight) {
  ioModeller.mWidth = inWidth;
  ioModeller.mHeight = inHeight;
  ioModeller.mFaceX = inFace.mCentreX;
  ioModeller.mFaceY = inFace.mCentreY;
  ioModeller.mFaceWidth = inFace.mWidth;
  ioModeller.mFaceHeight = inFace.mHeight;
}

// Head a quarter face up, skull a circle of half the face width, shoulders three quarters of the
// face height below the head centre and 1.25 face widths wide; everything else zero.
template <class Shape, class Modeller>
void FreshPrimitives(Shape& outShape, const Modeller& inModeller) {
  const double fx = inModeller.mFaceX, fw = inModeller.mFaceWidth, fh = inModeller.mFaceHeight;
  outShape = Shape();
  outShape.mHeadX = fx;
  outShape.mHeadY = inModeller.mFaceY - fh / 4;
  outShape.mHeadHalfWidth = fw / 2;
  outShape.mHeadHalfHeight = 0.75 * fh;
  outShape.mSkullRadius = fw / 2;
  outShape.mSkullAspect = 1.0;
  outShape.mSkullDy = -0.375 * fh;
  outShape.mNeckX = fx;
  outShape.mLeftShoulderTop = outShape.mRightShoulderTop = 0.75 * fh;
  outShape.mLeftShoulderWidth = outShape.mRightShoulderWidth = 1.25 * fw;
}

// The first three start candidates while tracking: the fresh shape, the previous one, and the
// previous one with its head put back on the face (a quarter of its head height up).
template <class Modeller, class Shape>
void TrackingCandidates(const Modeller& inModeller, const Shape& inPrevious, Shape* outShapes) {
  inModeller.FreshShape(outShapes);
  outShapes[1] = outShapes[2] = inPrevious;
  outShapes[2].mHeadX = inModeller.mFaceX;
  outShapes[2].mHeadY = inModeller.mFaceY - inPrevious.mHeadHalfHeight / 4;
}

// The start candidates of a frame without a face: the previous shape, and unless the face is
// respected the same nudged a tenth of its head's half-width to the right and to the left.
template <class Shape>
int NudgedCandidates(const Shape& inPrevious, bool inRespectFace, Shape* outShapes) {
  outShapes[0] = inPrevious;
  if (inRespectFace) return 1;
  outShapes[1] = outShapes[2] = inPrevious;
  outShapes[1].mHeadX += 0.1 * inPrevious.mHeadHalfWidth;
  outShapes[2].mHeadX -= 0.1 * inPrevious.mHeadHalfWidth;
  return 3;
}

inline void WidenSpanLeft(TorsoSpan& ioSpan, double inLeft) { ioSpan.mLeft = std::min(ioSpan.mLeft, int32_t(inLeft)); }

inline void WidenSpanRight(TorsoSpan& ioSpan, double inRight) {
  ioSpan.mRight = std::max(ioSpan.mRight, int32_t(inRight));
}

inline void WidenSpan(TorsoSpan& ioSpan, double inLeft, double inRight) {
  WidenSpanLeft(ioSpan, inLeft);
  WidenSpanRight(ioSpan, inRight);
}

// Every row empty, then rows inFirst (clamped to 0) to the last from inRow(y); nothing when the
// first row lies below the picture.
template <class RowFunction>
void FillSpans(double inFirst, int32_t inWidth, int32_t inHeight, SpanList& outSpans, const RowFunction& inRow) {
  outSpans.assign(size_t(std::max(inHeight, 0)), TorsoSpan());
  if (!(inFirst < inHeight)) return;
  for (int32_t y = std::max(0, int32_t(std::max(inFirst, -1.0))); y < inHeight; ++y) {
    TorsoSpan span = inRow(y);
    if (span.mLeft < 0) span.mLeft = 0;
    if (span.mRight > inWidth) span.mRight = inWidth;
    outSpans[size_t(y)] = span;
  }
}

}  // namespace vek::gfx
