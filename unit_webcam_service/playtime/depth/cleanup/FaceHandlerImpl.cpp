#include "unit_webcam_service/playtime/depth/cleanup/FaceHandlerImpl.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/depth/cleanup/BlobStatsRunner.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vek::gfx {

using lumora::PlayTimeContext;
using lumora::PlayTimeRect;

namespace {

bool IsGrey8(const Image& inImage, int inWidth, int inHeight) {
  return inImage.IsValid() && inImage.GetFormat() == PixelFormat_UInt8 && int(inImage.GetWidth()) == inWidth &&
         int(inImage.GetHeight()) == inHeight;
}

// Raises a pixel to v when it is less; a byte holds at most 255.
void RaiseTo(uint8_t& ioPixel, int64_t inValue) {
  if (inValue > ioPixel) ioPixel = uint8_t(std::min<int64_t>(inValue, 255));
}

PlayTimeRect ClampRect(const PlayTimeRect& inRect, int inWidth, int inHeight) {
  return {std::clamp(inRect.mLeft, 0, inWidth), std::clamp(inRect.mTop, 0, inHeight),
          std::clamp(inRect.mRight, 0, inWidth), std::clamp(inRect.mBottom, 0, inHeight)};
}

}  // namespace

FaceHandler* CreateFaceHandler(const lumora::PlayTimeParams& inParams) { return new FaceHandlerImpl(inParams); }

FaceHandlerImpl::FaceHandlerImpl(const lumora::PlayTimeParams& inParams)
    : mGlowMode(inParams.mEnhanceMode == kGlowMode), mBoxesMode(inParams.mEnhanceMode != kNoBoxesMode) {}

FaceHandlerImpl::~FaceHandlerImpl() = default;

bool FaceHandlerImpl::SetParams(const lumora::PlayTimeParams& inParams) {
  mGlowMode = inParams.mEnhanceMode == kGlowMode;
  return mGlowMode;
}

int64_t FaceHandlerImpl::Score(const FaceCandidate& inCandidate, int inWidth, int inHeight) {
  const int64_t m = std::min(inWidth, inHeight);
  if (m <= 0) return 0;
  return (int64_t(inCandidate.mBottom - inCandidate.mTop) + m) * inCandidate.mConfidence / (2 * m);
}

bool FaceHandlerImpl::GetBestFace(PlayTimeContext& ioContext, void*, bool inFlag, PlayTimeRect& outRect) {
  lumora::FaceState& face = ioContext.mFaceState.GetFace(ioContext, inFlag);
  if (face.mCandidates.empty()) return false;
  const FaceCandidate* best = &face.mCandidates.front();
  for (const FaceCandidate& candidate : face.mCandidates)
    if (candidate.mConfidence > best->mConfidence) best = &candidate;
  outRect = {best->mLeft, best->mTop, best->mRight, best->mBottom};
  face.mFace = outRect;
  return true;
}

bool FaceHandlerImpl::GetDepthImage(PlayTimeContext& ioContext, void*, bool inWithHair) {
  ProfileScope scope("FaceHandler::GetDepthImage");
  if (!mEnabled) return false;
  lumora::FaceState& face = ioContext.mFaceState.GetFace(ioContext, false);
  const Image& input = ioContext.mCurrentImage;
  const int w = int(input.GetWidth()), h = int(input.GetHeight());
  if (w <= 0 || h <= 0) return true;

  bool clear = false;
  if (mBoxesMode && !mGlowMode) {
    const double d = ioContext.mSceneChange + kFadeBias;
    if (IsGrey8(mDepthImage, w, h)) {
      const int64_t f = d > 0 ? int64_t(d * 256) : 0;
      if (d > 0 && f < 255) {
        for (int y = 0; y < h; ++y) {
          uint8_t* row = mDepthImage.GetWritableRow(y);
          for (int x = 0; x < w; ++x) row[x] = uint8_t(std::max<int64_t>(0, row[x] - f));
        }
        for (FaceBox& box : mBoxes) box.mValue = int32_t(box.mValue - f);
        std::erase_if(mBoxes, [](const FaceBox& inBox) { return inBox.mValue < 1; });
      } else if (d > 0) {
        clear = true;
      }
    } else {
      mDepthImage.Allocate(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
      clear = true;
    }
  } else {
    if (face.mCandidates.empty()) return true;
    if (!mBoxesMode) {
      mBoxes.clear();
    } else {
      mDepthImage.Allocate(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
      clear = true;
    }
  }
  if (clear) {
    if (mDepthImage.IsValid()) mDepthImage.Clear();
    mBoxes.clear();
  }

  // The winner: the greatest score among candidates with width; a later one only when greater.
  const FaceCandidate* winner = nullptr;
  int64_t best = std::numeric_limits<int64_t>::min();
  for (const FaceCandidate& candidate : face.mCandidates) {
    if (candidate.mRight == candidate.mLeft) continue;
    const int64_t score = Score(candidate, w, h);
    if (!winner || score > best) {
      winner = &candidate;
      best = score;
    }
  }
  if (winner) face.mFace = {winner->mLeft, winner->mTop, winner->mRight, winner->mBottom};
  const bool debug = (ioContext.mDebugFlags & PlayTimeContext::kDebugFace) != 0;

  if (!mBoxesMode) {
    mBoxes.clear();
    if (debug && ioContext.mDebugView && face.mFace.IsValid()) {
      const double sx = ioContext.mDisplayWidth > 0 ? double(ioContext.mDisplayWidth) / w : 1.0;
      const double sy = ioContext.mDisplayHeight > 0 ? double(ioContext.mDisplayHeight) / h : 1.0;
      const PlayTimeRect& r = face.mFace;
      ioContext.mDebugView->DrawRect({int32_t(r.mLeft * sx), int32_t(r.mTop * sy), int32_t(r.mRight * sx),
                                      int32_t(r.mBottom * sy)},
                                     kFaceColour);
    }
    return true;
  }
  if (!IsGrey8(mDepthImage, w, h)) return true;

  if (mGlowMode) {
    if (winner) {
      mGlowStrength = 255.0;
      mGlowRect = face.mFace;
    } else {
      mGlowStrength *= kGlowDecay;
    }
    if (mGlowStrength > 0) {
      DrawGlow(w, h);
      if (debug) {
        const int32_t v = int32_t(std::clamp(mGlowStrength, 0.0, 255.0));
        mBoxes.push_back({mGlowRect.mLeft, mGlowRect.mTop, mGlowRect.mRight, mGlowRect.mBottom, v});
      }
    }
  } else {
    DrawBoxes(face.mCandidates, w, h, debug);
  }

  mHairSearchRegion = PlayTimeRect();
  mHairRect = PlayTimeRect();
  mHairSteps.clear();
  if (inWithHair && winner) {
    mHairRect = DetectHairRect(input, {winner->mLeft, winner->mTop, winner->mRight, winner->mBottom});
    if (mHairRect.IsValid()) RenderHairDepth(input);
  }
  if (!mGlowMode) GrowSilhouette(mDepthImage);

  const int u = MeanValue(mDepthImage);
  Image& depth = ioContext.mMatte;
  // The mix needs the context's depth as 8-bit grey of the frame's size.
  if (IsGrey8(depth, w, h)) {
    for (int y = 0; y < h; ++y) {
      uint8_t* out = depth.GetWritableRow(y);
      const uint8_t* own = mDepthImage.GetRow(y);
      for (int x = 0; x < w; ++x) out[x] = uint8_t(std::min(255, std::max(0, out[x] - u) + own[x]));
    }
  }
  if (debug && ioContext.mDebugView) DrawDebug(ioContext, w, h);
  return true;
}

void FaceHandlerImpl::DrawGlow(int inWidth, int inHeight) {
  const int v = int(std::clamp(mGlowStrength, 0.0, 255.0));
  const int x0 = mGlowRect.mLeft, y0 = mGlowRect.mTop, x1 = mGlowRect.mRight, y1 = mGlowRect.mBottom;
  const int width = x1 - x0, height = y1 - y0;
  const int cx = x0 + width / 2, cy = y0 + height / 4;
  const int rx = 3 * width / 4, ry = height;
  if (rx > 0 && ry > 0) {
    const int top = std::max(0, cy - height), bottom = std::min(inHeight - 1, y1);
    const int left = std::max(0, cx - rx), right = std::min(inWidth, cx + rx);
    for (int y = top; y <= bottom; ++y) {
      uint8_t* row = mDepthImage.GetWritableRow(y);
      const double ny = double(y - cy) * double(y - cy) / (double(ry) * ry);
      for (int x = left; x < right; ++x) {
        const double r = std::sqrt(double(x - cx) * double(x - cx) / (double(rx) * rx) + ny);
        const double g = 1.5 * (1.0 - r);
        if (g > 0) row[x] = std::max(row[x], uint8_t(g > 1 ? v : int(v * g)));
      }
    }
  }
  // A face narrower than two pixels has no band to fade across.
  const int g = width / 2;
  if (g <= 0) return;
  for (int y = std::max(0, y1 + 1); y < inHeight; ++y) {
    const int f = std::min(5 * width / 4, int(10.0 * std::sqrt(double(y - y1))));
    uint8_t* row = mDepthImage.GetWritableRow(y);
    const int left = std::max(0, cx - f - g), right = std::min(inWidth, cx + f + g);
    for (int x = left; x < right; ++x) {
      const int k = std::abs(x - cx) - f;
      const int value = k < 0 ? v : v * (g - k) / g;
      row[x] = std::max(row[x], uint8_t(std::clamp(value, 0, 255)));
    }
  }
}

void FaceHandlerImpl::DrawBoxes(const std::vector<FaceCandidate>& inCandidates, int inWidth, int inHeight,
                                bool inDebug) {
  for (const FaceCandidate& c : inCandidates) {
    const int64_t v = Score(c, inWidth, inHeight);
    const int half = (c.mBottom - c.mTop) / 2;
    // Rows and columns are kept inside the image, whatever rectangle the detector reported.
    const int top = std::max(0, c.mTop - half);
    if (top < inHeight) {
      uint8_t* row = mDepthImage.GetWritableRow(top);
      for (int x = std::max(0, c.mLeft); x < std::min(inWidth, c.mRight); ++x) RaiseTo(row[x], v);
    }
    const int shoulders = std::min(inHeight - 1, c.mBottom + half);
    if (shoulders >= 0) {
      uint8_t* row = mDepthImage.GetWritableRow(shoulders);
      for (int x = std::max(0, 2 * c.mLeft - c.mRight); x < std::min(inWidth, c.mLeft); ++x) RaiseTo(row[x], v);
      for (int x = std::max(0, c.mRight); x < std::min(inWidth, 2 * c.mRight - c.mLeft); ++x) RaiseTo(row[x], v);
    }
    if (!inDebug) continue;
    auto same = std::find_if(mBoxes.begin(), mBoxes.end(), [&c](const FaceBox& inBox) {
      return inBox.mLeft == c.mLeft && inBox.mTop == c.mTop && inBox.mRight == c.mRight && inBox.mBottom == c.mBottom;
    });
    if (same != mBoxes.end())
      same->mValue = int32_t(std::max<int64_t>(same->mValue, std::min<int64_t>(v, std::numeric_limits<int32_t>::max())));
    else
      mBoxes.push_back({c.mLeft, c.mTop, c.mRight, c.mBottom, int32_t(std::min<int64_t>(v, 255))});
  }
}

void FaceHandlerImpl::GrowSilhouette(Image& ioImage) {
  if (!ioImage.IsValid() || ioImage.GetFormat() != PixelFormat_UInt8) return;
  const int w = int(ioImage.GetWidth()), h = int(ioImage.GetHeight());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = ioImage.GetWritableRow(y);
    const uint8_t* above = y > 0 ? ioImage.GetRow(y - 1) : nullptr;
    int a = 0;
    for (int x = 0; x < w; ++x) {
      const int candidate = above ? std::max<int>(above[x], a - kSilhouetteLoss) : a - kSilhouetteLoss;
      if (candidate >= row[x]) row[x] = uint8_t(candidate);
      a = row[x];
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    uint8_t* row = ioImage.GetWritableRow(y);
    const uint8_t* below = y + 1 < h ? ioImage.GetRow(y + 1) : nullptr;
    int a = 0;
    for (int x = w - 1; x >= 0; --x) {
      const int candidate = (below ? std::max<int>(below[x], a) : a) - kSilhouetteLoss;
      if (candidate >= row[x]) row[x] = uint8_t(candidate);
      a = row[x];
    }
  }
}

int FaceHandlerImpl::MeanValue(const Image& inImage) {
  if (!inImage.IsValid() || inImage.GetFormat() != PixelFormat_UInt8) return 0;
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  int64_t sum = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    for (int x = 0; x < w; ++x) sum += row[x];
  }
  return int(sum / (int64_t(w) * h));
}

PlayTimeRect FaceHandlerImpl::DetectHairRect(const Image& inInput, const PlayTimeRect& inFace) {
  ProfileScope scope("DetectHairRect");
  const int format = inInput.GetFormat();
  if (!inInput.IsValid() || (format != PixelFormat_RGB && format != PixelFormat_YUV)) return {};
  const int w = int(inInput.GetWidth()), h = int(inInput.GetHeight());
  const int x0 = inFace.mLeft, y0 = inFace.mTop, x1 = inFace.mRight, y1 = inFace.mBottom;
  const int faceCentre = x0 + (x1 - x0) / 2;
  if (x1 - x0 < w / 8 || std::abs(faceCentre - w / 2) < w / 20) return {};

  const bool faceRight = faceCentre > w / 2;
  PlayTimeRect region;
  region.mTop = std::max(0, y0 - h / 4);
  region.mBottom = std::min(h, y1 + h / 8);
  if (faceRight) {
    region.mLeft = 0;
    region.mRight = std::min(w / 2, 3 * x0 / 4);
  } else {
    region.mLeft = std::max(w / 2, w + 3 * (x1 - w) / 4);
    region.mRight = w;
  }
  mHairSearchRegion = region;
  const int limit = faceRight ? std::min(w / 2, x0) : std::max(w / 2, x1);

  // The commonest colour of the region, pixels farther from the middle counting more; each pixel
  // also votes for the bins its values round to, so a colour on a bin border is not split.
  std::vector<int64_t> histogram(4096, 0);
  const PlayTimeRect inside = ClampRect(region, w, h);
  for (int y = inside.mTop; y < inside.mBottom; ++y) {
    const uint8_t* row = inInput.GetRow(y);
    for (int x = inside.mLeft; x < inside.mRight; ++x) {
      const uint8_t* p = row + 3 * x;
      const int64_t weight = std::abs(x - w / 2);
      const int b0 = p[0] >> 4, b1 = p[1] >> 4, b2 = p[2] >> 4;
      const int n0 = std::min(15, (p[0] + 8) >> 4), n1 = std::min(15, (p[1] + 8) >> 4), n2 = std::min(15, (p[2] + 8) >> 4);
      histogram[size_t(b2 * 256 + b1 * 16 + b0)] += weight;
      histogram[size_t(b2 * 256 + b1 * 16 + n0)] += weight;
      histogram[size_t(b2 * 256 + n1 * 16 + b0)] += weight;
      histogram[size_t(n2 * 256 + b1 * 16 + b0)] += weight;
    }
  }
  const size_t peak = size_t(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
  int colour[3] = {int(peak & 15) * 16 + 8, int((peak >> 4) & 15) * 16 + 8, int(peak >> 8) * 16 + 8};

  PlayTimeRect window = region;
  int cx = (window.mLeft + window.mRight) / 2, cy = (window.mTop + window.mBottom) / 2;
  int rx = (window.mRight - window.mLeft) / 2, ry = (window.mBottom - window.mTop) / 2;
  BlobStatsRunner runner;
  runner.mPixels = inInput.GetPixels();
  runner.mStride = inInput.GetStride();
  for (int pass = 0; pass < kHairPasses; ++pass) {
    if (int64_t(window.mRight - window.mLeft) * (window.mBottom - window.mTop) <= 0) return {};
    runner.mWindow = ClampRect(window, w, h);
    for (int i = 0; i < 3; ++i) runner.mColour[i] = uint8_t(colour[i]);
    runner.mCentreX = cx;
    runner.mCentreY = cy;
    runner.mHalfWidth = rx;
    runner.mHalfHeight = ry;
    runner.mSpatialWeight = pass == 0 ? 1.0 : 4.0;
    const BlobStatsRunner::Sums s = runner.Run();
    if (!(s[7] > 0)) return {};
    const double mx = s[0] / s[7], my = s[1] / s[7];
    const int newColour[3] = {int(s[4] / s[7] + 0.5), int(s[5] / s[7] + 0.5), int(s[6] / s[7] + 0.5)};
    const double vx = s[2] / s[7] - mx * mx, vy = s[3] / s[7] - my * my;
    cx = int(mx + 0.5);
    cy = int(my + 0.5);
    rx = vx > 0 ? int(2.5 * std::sqrt(vx)) : 0;
    ry = vy > 0 ? int(2.5 * std::sqrt(vy)) : 0;
    const PlayTimeRect rect{cx - rx, cy - ry, cx + rx, cy + ry};
    mHairSteps.push_back(rect);
    if (faceRight ? rect.mRight > limit : rect.mLeft < limit) return {};
    const PlayTimeRect next = ClampRect({cx - 2 * rx, cy - 2 * ry, cx + 2 * rx, cy + 2 * ry}, w, h);
    int change = 0;
    for (int i = 0; i < 3; ++i) change += (newColour[i] - colour[i]) * (newColour[i] - colour[i]);
    const bool converged = change < 5 && std::abs(next.mLeft - window.mLeft) < 3 &&
                           std::abs(next.mTop - window.mTop) < 3 && std::abs(next.mRight - window.mRight) < 3 &&
                           std::abs(next.mBottom - window.mBottom) < 3;
    std::copy_n(newColour, 3, colour);
    window = next;
    if (converged || pass == kHairPasses - 1) {
      for (int i = 0; i < 3; ++i) mHairColour[i] = uint8_t(std::clamp(colour[i], 0, 255));
      return ClampRect(rect, w, h);
    }
  }
  return {};
}

void FaceHandlerImpl::RenderHairDepth(const Image& inInput) {
  ProfileScope scope("RenderHairDepth");
  const int w = int(mDepthImage.GetWidth()), h = int(mDepthImage.GetHeight());
  const PlayTimeRect r = ClampRect(mHairRect, w, h);
  for (int y = r.mTop; y < h; ++y) {
    const uint8_t* in = inInput.GetRow(y);
    uint8_t* out = mDepthImage.GetWritableRow(y);
    for (int x = r.mLeft; x < r.mRight; ++x) {
      const uint8_t* p = in + 3 * x;
      const int d0 = p[0] - mHairColour[0], d1 = p[1] - mHairColour[1], d2 = p[2] - mHairColour[2];
      const int d = d0 * d0 + d1 * d1 + d2 * d2;
      if (d < 510) out[x] |= uint8_t((d >> 1) ^ 0xFF);
    }
  }
}

void FaceHandlerImpl::DrawDebug(PlayTimeContext& ioContext, int inWidth, int inHeight) const {
  const double sx = ioContext.mDisplayWidth > 0 ? double(ioContext.mDisplayWidth) / inWidth : 1.0;
  const double sy = ioContext.mDisplayHeight > 0 ? double(ioContext.mDisplayHeight) / inHeight : 1.0;
  auto draw = [&](const PlayTimeRect& inRect, uint32_t inColour) {
    ioContext.mDebugView->DrawRect({int32_t(inRect.mLeft * sx), int32_t(inRect.mTop * sy), int32_t(inRect.mRight * sx),
                                    int32_t(inRect.mBottom * sy)},
                                   inColour);
  };
  for (const FaceBox& box : mBoxes)
    draw({box.mLeft, box.mTop, box.mRight, box.mBottom}, (uint32_t(std::clamp(box.mValue, 0, 255)) << 24) | kBoxColour);
  if (mHairSearchRegion.IsValid()) draw(mHairSearchRegion, kHairRegionColour);
  for (const PlayTimeRect& step : mHairSteps) draw(step, kHairStepColour);
  if (mHairRect.IsValid()) draw(mHairRect, kHairRectColour);
}

}  // namespace vek::gfx
