// The head tracker of the depth-camera stage: it takes the face from the face state, measures the
// head's depth there, follows the head in depth alone while the face is missing and keeps a
// smoothed head ellipse from which the inner (face) and body rectangles come.
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepth.h"
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepthRules.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include <algorithm>
#include <limits>

namespace vek::gfx {

namespace {

using webcamdepth::kNearRange;
using webcamdepth::Rh;

// The measurement counts depths within this of the starting depth.
constexpr int32_t kMeasureRange = 32;

bool IsDepthImage(const Image& inDepth) {
  return inDepth.IsValid() && inDepth.GetPixels() != nullptr && inDepth.GetBytesPerPixel() == 1 &&
         inDepth.GetWidth() > 0 && inDepth.GetHeight() > 0;
}

bool Overlaps(const Rect& inFace, const Rect& inHead) {
  return inFace.x0 <= inHead.x1 && inHead.x0 < inFace.x1 && inFace.y0 <= inHead.y1 && inHead.y0 < inFace.y1;
}

// Near pixels of row inY in columns [inX0, inX1), clipped to the image.
int32_t CountNear(const Image& inDepth, int32_t inY, int32_t inX0, int32_t inX1, int32_t inThreshold) {
  const int32_t x0 = std::max(inX0, 0), x1 = std::min(inX1, int32_t(inDepth.GetWidth()));
  const uint8_t* row = inDepth.GetRow(inY);
  int32_t count = 0;
  for (int32_t x = x0; x < x1; ++x) count += row[x] > inThreshold;
  return count;
}

}  // namespace

void WebCamWithDepth::ResetTracking() { mTrack = HeadTrack(); }

bool WebCamWithDepth::MeasureDepth(const Image& inDepth, const Rect& inRect, int32_t& ioDepth) {
  if (!IsDepthImage(inDepth)) return false;
  const int32_t xa = int32_t(0.75f * float(inRect.x0) + 0.25f * float(inRect.x1));
  const int32_t xb = int32_t(0.25f * float(inRect.x0) + 0.75f * float(inRect.x1));
  const int32_t ye = int32_t(0.75f * float(inRect.y1) + 0.25f * float(inRect.y0));
  const int32_t threshold = std::max(ioDepth - kMeasureRange, 0);
  // Face rectangles may reach past the image: only what lies inside is read.
  const int32_t x0 = std::max(xa, 0), x1 = std::min(xb, int32_t(inDepth.GetWidth()));
  const int32_t y0 = std::max(inRect.y0, 0), y1 = std::min(ye, int32_t(inDepth.GetHeight()));
  int64_t sum = 0, count = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = inDepth.GetRow(y);
    for (int32_t x = x0; x < x1; ++x)
      if (row[x] > threshold) {
        sum += row[x];
        ++count;
      }
  }
  if (count <= (int64_t(xb - xa) * int64_t(ye - inRect.y0)) / 6) return false;
  ioDepth = int32_t(sum / count);
  return true;
}

void WebCamWithDepth::TrackHead(lumora::PlayTimeContext& ioContext, const Image& inDepth) {
  if (!IsDepthImage(inDepth)) return;
  HeadTrack& t = mTrack;
  const lumora::FaceState& faceState = ioContext.mFaceState.GetFace(ioContext, t.mTrackedFrames > 0);
  const lumora::PlayTimeRect& found = faceState.mFace;
  const Rect face{found.mLeft, found.mTop, found.mRight, found.mBottom};
  t.mFaceFound = false;
  // While tracking, a face elsewhere than the tracked head is taken for someone else.
  if (found.IsValid() && (t.mTrackedFrames == 0 || Overlaps(face, t.mHead))) {
    t.mFace = face;
    t.mHead = face;
    t.mFaceFound = true;
  }
  if (!t.mFaceFound && t.mTrackedFrames > 0) FollowHeadInDepth(inDepth);

  bool reacquired = false;
  if (!t.mFaceFound && t.mTrackedFrames == 0 && t.mLostFrames < kLostLimit) {
    // The head may still stand where the face was last seen.
    int32_t depth = t.mFaceDepth;
    if (MeasureDepth(inDepth, t.mFace, depth)) {
      t.mHead = t.mFace;
      t.mHeadDepth = t.mFaceDepth;
      reacquired = true;
    }
  }

  if (t.mFaceFound || t.mTrackedFrames > 0 || reacquired) {
    int32_t depth = t.mTrackedFrames > 0 ? t.mHeadDepth : 0;
    if (!MeasureDepth(inDepth, t.mHead, depth)) {
      t.mFaceFound = false;
      t.mTrackedFrames = 0;
    } else {
      t.mHeadDepth = depth;
      if (t.mFaceFound) t.mFaceDepth = depth;
      // The head is never taken deeper than the face last measured.
      t.mHeadDepth = std::min(t.mHeadDepth, t.mFaceDepth);
      if (t.mFaceFound) LearnCrown(inDepth);

      const Rect& head = t.mHead;
      const float centreX = float(head.x0 + head.x1) / 2.0f, centreY = float(head.y0 + head.y1) / 2.0f;
      const float halfWidth = float(head.x1 - head.x0) / 2.0f, halfHeight = float(head.y1 - head.y0) / 2.0f;
      if (t.mTrackedFrames == 0) {
        t.mCentreX = centreX;
        t.mCentreY = centreY;
        t.mHalfWidth = halfWidth;
        t.mHalfHeight = halfHeight;
      } else {
        t.mHalfWidth = 0.9f * t.mHalfWidth + 0.1f * halfWidth;
        t.mHalfHeight = 0.9f * t.mHalfHeight + 0.1f * halfHeight;
        t.mCentreX = 0.5f * t.mCentreX + 0.5f * centreX;
        t.mCentreY = 0.5f * t.mCentreY + 0.5f * centreY;
      }
      const int32_t width = int32_t(inDepth.GetWidth()), height = int32_t(inDepth.GetHeight());
      const float cx = t.mCentreX, cy = t.mCentreY, hw = t.mHalfWidth, hh = t.mHalfHeight;
      t.mInner = Rect{std::max(Rh(cx - 0.5f * hw), 0), std::max(Rh(cy - hh), 0), std::min(Rh(cx + 0.5f * hw), width),
                      std::min(Rh(cy + 0.5f * hh), height)};
      t.mBody = Rect{std::max(Rh(cx - 1.75f * hw), 0), std::max(Rh(cy - 2.25f * hh), 0),
                     std::min(Rh(cx + 1.75f * hw), width), std::min(Rh(cy + hh), height)};
      ++t.mTrackedFrames;
    }
  }
  if (t.mTrackedFrames == 0) {
    if (t.mLostFrames < std::numeric_limits<int32_t>::max()) ++t.mLostFrames;
  } else {
    t.mLostFrames = 0;
  }
}

void WebCamWithDepth::FollowHeadInDepth(const Image& inDepth) {
  HeadTrack& t = mTrack;
  Rect& head = t.mHead;
  const int32_t width = int32_t(inDepth.GetWidth()), height = int32_t(inDepth.GetHeight());
  const int32_t threshold = std::max(t.mHeadDepth - kNearRange, 0);

  // Sideways: the head's width centred on the near pixels of a band around its top.
  const float half = float(head.x1 - head.x0) * 0.5f;
  const float halfHeight = float(head.y1 - head.y0) * 0.5f;
  const int32_t rowFirst = std::max(Rh(float(head.y0) - 0.75f * halfHeight), 0);
  const int32_t rowEnd = std::min(Rh(float(head.y0) + 0.25f * halfHeight), height);
  const int32_t columnFirst = std::max(Rh(float(head.x0) - half), 0);
  const int32_t columnEnd = std::min(Rh(float(head.x1) + half), width);
  int64_t sum = 0, count = 0;
  for (int32_t y = rowFirst; y < rowEnd; ++y) {
    const uint8_t* row = inDepth.GetRow(y);
    for (int32_t x = columnFirst; x < columnEnd; ++x)
      if (row[x] > threshold) {
        sum += x;
        ++count;
      }
  }
  if (count > 0) {
    const float mean = float(sum) / float(count);
    head.x0 = std::max(Rh(mean - half), 0);
    head.x1 = std::min(Rh(mean + half), width);
  }

  // Down from the top of the image to the crown: the first near rows in the head's central columns,
  // as many near pixels as the crown is known to hold, at most down to the head's top + 3.
  const int32_t xa = int32_t(0.25f * float(head.x1) + 0.75f * float(head.x0));
  const int32_t xb = int32_t(0.75f * float(head.x1) + 0.25f * float(head.x0));
  const int32_t lastRow = std::min(head.y0 + 3, height - 1);
  int32_t running = 0, first = 0, next = 0;
  for (int32_t r = 0;; ++r) {
    running += CountNear(inDepth, r, xa, xb, threshold);
    // Row 0 stands for no row yet, so a hit in row 0 is replaced by the next row.
    if (running != 0 && first == 0) first = r;
    next = r + 1;
    if (float(running) >= t.mCrownCount || r >= lastRow) break;
  }
  if (float(first) + t.mCrownHeight < float(next))
    next = int32_t(0.5f * (float(first) + t.mCrownHeight) + 0.5f * float(next));
  const int32_t top = std::min(next, height - 1);
  head.y1 = std::min(top + (head.y1 - head.y0), height - 1);
  head.y0 = top;
}

void WebCamWithDepth::LearnCrown(const Image& inDepth) {
  HeadTrack& t = mTrack;
  const Rect& face = t.mFace;
  const int32_t threshold = std::max(t.mHeadDepth - kNearRange, 0);
  const int32_t xa = int32_t(0.75f * float(face.x0) + 0.25f * float(face.x1));
  const int32_t xb = int32_t(0.25f * float(face.x0) + 0.75f * float(face.x1));
  int32_t count = 0, offset = 0;
  const int32_t rows = std::min(face.y0, int32_t(inDepth.GetHeight()));
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t before = count;
    count += CountNear(inDepth, r, xa, xb, threshold);
    if (before == 0 && count != 0) offset = face.y0 - r;
  }
  if (t.mTrackedFrames == 0) {
    t.mCrownCount = float(count);
    t.mCrownHeight = float(offset);
  } else {
    t.mCrownCount = 0.05f * float(count) + 0.95f * t.mCrownCount;
    t.mCrownHeight = 0.05f * float(offset) + 0.95f * t.mCrownHeight;
  }
}

}  // namespace vek::gfx
