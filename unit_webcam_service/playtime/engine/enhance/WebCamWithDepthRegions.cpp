// The region operations of the depth-camera stage: frontier growths over the labels (near 255, far
// 2, undecided 0), all sharing the stage's two point lists. A point is appended only when its label
// changes, so no list outgrows the image.
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepth.h"
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepthRules.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolatorImpl.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vek::gfx {

namespace {

using webcamdepth::kNearRange;
using webcamdepth::Rh;


// Calls inVisit(x, y) for the 4-neighbours of (inX, inY) inside the image: left, right, up, down.
template <class Visit>
void ForNeighbours(int32_t inX, int32_t inY, int32_t inWidth, int32_t inHeight, Visit&& inVisit) {
  if (inX > 0) inVisit(inX - 1, inY);
  if (inX < inWidth - 1) inVisit(inX + 1, inY);
  if (inY > 0) inVisit(inX, inY - 1);
  if (inY < inHeight - 1) inVisit(inX, inY + 1);
}

// Steps of undecided band a near pixel of depth v opens into far pixels: nearer, fewer.
int32_t Reach(int32_t inDepth) { return (std::max(180 - inDepth, 0) * 16) / 1200 + 1; }

}  // namespace

void WebCamWithDepth::SwapLists() {
  mCurrent.swap(mNext);
  mCurrentCount = mNextCount;
  mNextCount = 0;
}

void WebCamWithDepth::CollectBoundary(const Image& inLabels, const Rect& inRect, uint8_t inA, uint8_t inB) {
  mCurrentCount = mNextCount = 0;
  const int32_t x0 = std::max(inRect.x0, 0), x1 = std::min(inRect.x1, mWidth);
  const int32_t y0 = std::max(inRect.y0, 0), y1 = std::min(inRect.y1, mHeight);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = inLabels.GetRow(y);
    for (int32_t x = x0; x < x1; ++x) {
      if (row[x] != inA) continue;
      bool touches = false;
      ForNeighbours(x, y, mWidth, mHeight,
                    [&](int32_t inX, int32_t inY) { touches = touches || inLabels.GetRow(inY)[inX] == inB; });
      if (touches) mCurrent[size_t(mCurrentCount++)] = Point{x, y};
    }
  }
}

void WebCamWithDepth::GrowLabel(Image& ioLabels, const Rect& inRect, uint8_t inA, uint8_t inB, uint8_t inC,
                                int32_t inSteps) {
  CollectBoundary(ioLabels, inRect, inA, inB);
  ImageView<vekA> labels = ImageView<vekA>::Writable(ioLabels);
  for (int32_t step = 0; step < inSteps && mCurrentCount > 0; ++step) {
    for (int32_t i = 0; i < mCurrentCount; ++i) {
      const Point p = mCurrent[size_t(i)];
      ForNeighbours(p.mX, p.mY, mWidth, mHeight, [&](int32_t inX, int32_t inY) {
        uint8_t& label = labels.GetRow(inY)[inX];
        if (label != inB) return;
        label = inC;
        mNext[size_t(mNextCount++)] = Point{inX, inY};
      });
    }
    SwapLists();
  }
}

void WebCamWithDepth::SegmentByDepth() {
  ProfileScope scope("Stupid Segment");
  const int32_t threshold = std::max(mTrack.mHeadDepth - kNearRange, 0);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* depth = mFilledDepth.GetRow(y);
    uint8_t* labels = mLabels.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) labels[x] = depth[x] > threshold ? kNear : kFar;
  }
}

void WebCamWithDepth::GrowByDepthReach() {
  CollectBoundary(mLabels, Rect{0, 0, mWidth, mHeight}, kNear, kFar);
  Image reachImage(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!reachImage.IsValid()) return;
  reachImage.Clear();
  ImageView<vekA> reach = ImageView<vekA>::Writable(reachImage);
  ImageView<vekA> labels = ImageView<vekA>::Writable(mLabels);
  for (int32_t i = 0; i < mCurrentCount; ++i) {
    const Point p = mCurrent[size_t(i)];
    reach.GetRow(p.mY)[p.mX] = uint8_t(Reach(mFilledDepth.GetRow(p.mY)[p.mX]));
  }
  while (mCurrentCount > 0) {
    for (int32_t i = 0; i < mCurrentCount; ++i) {
      const Point p = mCurrent[size_t(i)];
      const int32_t r = reach.GetRow(p.mY)[p.mX];
      ForNeighbours(p.mX, p.mY, mWidth, mHeight, [&](int32_t inX, int32_t inY) {
        uint8_t& label = labels.GetRow(inY)[inX];
        if (label != kFar) return;
        label = kUndecided;
        if (r - 1 == 0) return;
        reach.GetRow(inY)[inX] = uint8_t(r - 1);
        mNext[size_t(mNextCount++)] = Point{inX, inY};
      });
    }
    SwapLists();
  }
}

void WebCamWithDepth::OpenBelowHead() {
  if (mTrack.mTrackedFrames <= 0) return;
  const Rect& head = mTrack.mHead;
  const int32_t x0 = std::max(head.x0, 0), x1 = std::min(head.x1, mWidth);
  for (int32_t y = std::max(head.y0, 0); y < mHeight; ++y) {
    uint8_t* labels = mLabels.GetWritableRow(y);
    for (int32_t x = x0; x < x1; ++x)
      if (labels[x] == kFar) labels[x] = kUndecided;
  }
}

void WebCamWithDepth::GrowByColour(const Image& inFrame, int32_t inPasses, int32_t inLimit) {
  std::vector<int32_t> cost(size_t(mPixelCount), inLimit);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* labels = mLabels.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x)
      if (labels[x] == kNear) cost[size_t(y * mWidth + x)] = 0;
  }
  // Hair grows from the near pixels of the band between the body's top and the face.
  const Rect& head = mTrack.mHead;
  CollectBoundary(mLabels, Rect{head.x0, mTrack.mBody.y0, head.x1, mTrack.mInner.y0}, kNear, kUndecided);
  ImageView<vekA> labels = ImageView<vekA>::Writable(mLabels);
  for (int32_t pass = 0; pass < inPasses && mCurrentCount > 0; ++pass) {
    for (int32_t i = 0; i < mCurrentCount; ++i) {
      const Point p = mCurrent[size_t(i)];
      const uint8_t* colour = inFrame.GetRow(p.mY) + 3 * p.mX;
      const int32_t base = cost[size_t(p.mY * mWidth + p.mX)];
      ForNeighbours(p.mX, p.mY, mWidth, mHeight, [&](int32_t inX, int32_t inY) {
        uint8_t& label = labels.GetRow(inY)[inX];
        if (label != kUndecided) return;
        const uint8_t* other = inFrame.GetRow(inY) + 3 * inX;
        int32_t c = base;
        for (int k = 0; k < 3; ++k) c += (int32_t(other[k]) - colour[k]) * (int32_t(other[k]) - colour[k]);
        int32_t& known = cost[size_t(inY * mWidth + inX)];
        if (c >= inLimit || c >= known) return;
        label = kNear;
        known = c;
        mNext[size_t(mNextCount++)] = Point{inX, inY};
      });
    }
    SwapLists();
  }
}

void WebCamWithDepth::FillEllipse(float inCentreX, float inCentreY, float inRadiusX, float inRadiusY,
                                  uint8_t inValue) {
  const int32_t y1 = std::min(Rh(inCentreY + inRadiusY), mHeight);
  for (int32_t y = std::max(Rh(inCentreY - inRadiusY), 0); y < y1; ++y) {
    const float dy = float(y) - inCentreY;
    const float h = std::sqrt(inRadiusY * inRadiusY - dy * dy) * inRadiusX / inRadiusY;
    if (!(h > 0.0f)) continue;
    uint8_t* labels = mLabels.GetWritableRow(y);
    const int32_t x1 = std::min(Rh(inCentreX + h), mWidth - 1);
    for (int32_t x = std::max(Rh(inCentreX - h), 0); x <= x1; ++x) labels[x] = inValue;
  }
}

void WebCamWithDepth::ValueAndWeight(const Image& inFrame, Image& ioValue, Image& ioWeight) {
  // Near pixels as foreground, far as background, undecided as the unknown band.
  Image triMap(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!triMap.IsValid()) return;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* labels = mLabels.GetRow(y);
    uint8_t* row = triMap.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) row[x] = labels[x] == kNear ? 255 : labels[x] == kFar ? 0 : 128;
  }
  if (!mTransforms->Transform(ImageView<vekBGR>(inFrame), ImageView<vekA>::Writable(triMap))) return;
  const std::vector<int32_t>& foreground = mTransforms->GetForegroundDistance();
  const std::vector<int32_t>& background = mTransforms->GetBackgroundDistance();
  const std::vector<int32_t>& foregroundSeed = mTransforms->GetForegroundSeed();
  const std::vector<int32_t>& backgroundSeed = mTransforms->GetBackgroundSeed();
  const auto colourAt = [&](int32_t inIndex) { return inFrame.GetRow(inIndex / mWidth) + 3 * (inIndex % mWidth); };
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* labels = mLabels.GetRow(y);
    uint8_t* values = ioValue.GetWritableRow(y);
    uint8_t* weights = ioWeight.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      const size_t index = size_t(y * mWidth + x);
      const int32_t dF = foreground[index], dB = background[index];
      int32_t value, weight;
      if (labels[x] == kNear) {
        value = 255, weight = 255;
      } else if (labels[x] == kFar) {
        value = 0, weight = 255;
      } else if (dF == TriMapInterpolatorImpl::kUnreached) {
        value = 0, weight = 1;
      } else if (dB == TriMapInterpolatorImpl::kUnreached) {
        value = 255, weight = 1;
      } else if (dF + dB < 1) {
        value = 128, weight = 0;
      } else {
        const uint8_t* cF = colourAt(foregroundSeed[index]);
        const uint8_t* cB = colourAt(backgroundSeed[index]);
        int32_t gap = 0;
        for (int k = 0; k < 3; ++k) gap += std::abs(int32_t(cF[k]) - int32_t(cB[k]));
        const float k = float(std::min(16 * gap, 512));
        const int32_t t = dB < dF ? dF : dB;
        value = dB < dF ? 0 : 255;
        weight = std::min(int32_t((float(t) / float(dF + dB) - 0.5f) * k), 255);
      }
      values[x] = uint8_t(value);
      weights[x] = uint8_t(weight);
    }
  }
}

void WebCamWithDepth::GrowSegmentWithCube(const Image& inFrame) {
  ProfileScope scope("GrowSegmentWithCube");
  mCurrentCount = mNextCount = 0;
  Image probability(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!probability.IsValid()) return;
  probability.Clear();
  mCube->GetValues(inFrame, mLabelsCopy, probability, kUndecided);

  ImageView<vekA> labels = ImageView<vekA>::Writable(mLabelsCopy);
  ImageView<vekA> output = ImageView<vekA>::Writable(mOutput);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* row = labels.GetRow(y);
    uint8_t* out = output.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      if (row[x] != kNear) {
        out[x] = 0;
        continue;
      }
      out[x] = 255;
      bool touches = false;
      ForNeighbours(x, y, mWidth, mHeight,
                    [&](int32_t inX, int32_t inY) { touches = touches || labels.GetRow(inY)[inX] == kUndecided; });
      if (touches) mCurrent[size_t(mCurrentCount++)] = Point{x, y};
    }
  }
  for (int32_t pass = 0; pass < 48 && mCurrentCount > 0; ++pass) {
    for (int32_t i = 0; i < mCurrentCount; ++i) {
      const Point p = mCurrent[size_t(i)];
      const int32_t o = output.GetRow(p.mY)[p.mX];
      ForNeighbours(p.mX, p.mY, mWidth, mHeight, [&](int32_t inX, int32_t inY) {
        uint8_t& label = labels.GetRow(inY)[inX];
        if (label != kUndecided && label != kQueued) return;
        const int32_t v = (int32_t(probability.GetRow(inY)[inX]) * o) / 255;
        uint8_t& out = output.GetRow(inY)[inX];
        if (out >= v) return;
        out = uint8_t(v);
        if (label != kUndecided) return;
        label = kQueued;
        mNext[size_t(mNextCount++)] = Point{inX, inY};
      });
    }
    // The processed points are undecided again (in the first pass the near boundary becomes so).
    for (int32_t i = 0; i < mCurrentCount; ++i) labels.GetRow(mCurrent[size_t(i)].mY)[mCurrent[size_t(i)].mX] = kUndecided;
    SwapLists();
  }
}

void WebCamWithDepth::StretchOutput() {
  for (int32_t y = 0; y < mHeight; ++y) {
    uint8_t* out = mOutput.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x)
      if (out[x] > 16) out[x] = uint8_t(std::min(4 * int32_t(out[x]) - 48, 255));
  }
}

}  // namespace vek::gfx
