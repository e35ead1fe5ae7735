// The depth pass of the background detector: a depth picture becomes a trimap of what stands in
// front of the cut-off, which steers the torso and, at the end of the frame, the matte.
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/depth/cleanup/DynamicDepthCutoff.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"

#include <algorithm>

namespace lumora {

namespace {

using vek::gfx::Image;

bool IsGrey(const Image& inImage, int32_t inWidth, int32_t inHeight) {
  return inImage.IsValid() && inImage.GetPixels() && inImage.GetFormat() == vek::gfx::PixelFormat_UInt8 &&
         int64_t(inImage.GetWidth()) == inWidth && int64_t(inImage.GetHeight()) == inHeight;
}

}  // namespace

int32_t BackgroundDetector::ScaledSteps(int32_t inSteps) const {
  return std::max<int32_t>(1, int32_t(int64_t(inSteps) * mHeight / 180));
}

int32_t BackgroundDetector::DepthBandSteps(int32_t inSteps) const { return ScaledSteps(inSteps); }

void BackgroundDetector::RunDepthPass(PlayTimeContext& ioContext, const vek::Rect& inFace, const Image& inDepth,
                                      Image& outTrimap, Image& ioDebug) {
  if (mWidth <= 0 || mHeight <= 0 || !inDepth.IsValid()) return;
  if (mDebugView == vek::gfx::BgDebug_RawDepth) ioDebug = inDepth;

  outTrimap.Allocate(uint32_t(mWidth), uint32_t(mHeight), vek::gfx::PixelFormat_UInt8);
  if (!IsGrey(outTrimap, mWidth, mHeight)) return;
  if (IsGrey(inDepth, mWidth, mHeight)) {
    mDepthFilter->FilterDepth(inDepth, outTrimap);
  } else {
    mDepthResized.Allocate(uint32_t(mWidth), uint32_t(mHeight), vek::gfx::PixelFormat_UInt8);
    if (!IsGrey(mDepthResized, mWidth, mHeight)) return;
    mDepthResized.Render(vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(inDepth), mWidth, mHeight, 0), 0, 0,
                         vek::gfx::RenderMode_Copy, false);
    mDepthFilter->FilterDepth(mDepthResized, outTrimap);
  }

  if (mDynamicCutoff) {
    mDepthCutoff->Update(inFace, outTrimap, mDebugView == vek::gfx::BgDebug_DepthHistogram, ioDebug, mCutoffValue);
  } else {
    mDepthCutoff->Reset();
  }

  if (mDebugView == vek::gfx::BgDebug_DepthCutoff) {
    // Green at or above the cut-off (near), red below it, black where nothing was measured.
    Image view(uint32_t(mWidth), uint32_t(mHeight), vek::gfx::PixelFormat_RGB);
    if (view.IsValid()) {
      for (int32_t y = 0; y < mHeight; ++y) {
        const uint8_t* depth = outTrimap.GetRow(y);
        uint8_t* out = view.GetWritableRow(y);
        for (int32_t x = 0; x < mWidth; ++x, out += 3) {
          const bool near = depth[x] >= mCutoffValue;
          out[0] = !near && depth[x] != 0 ? 255 : 0;
          out[1] = near ? 255 : 0;
          out[2] = 0;
        }
      }
      ioDebug = view;
    }
  }

  mDepthFilter->ThresholdDepth(outTrimap, mCutoffValue);
  if (mDebugView == vek::gfx::BgDebug_FilteredDepth) {
    ioDebug = outTrimap;
    ioDebug.GetWritablePixels();  // its own pixels: the trimap goes on changing
  }

  const int32_t faceWidth = inFace.x1 - inFace.x0;
  const int32_t faceHeight = inFace.y1 - inFace.y0;
  if (faceWidth > 0 && faceHeight > 0) {
    // The head and the hair above it are at least uncertain, whatever the depth says.
    const int32_t radius = int32_t(0.75 * faceWidth);
    const int32_t centreX = inFace.x0 + faceWidth / 2;
    vek::gfx::FillDiscMax(outTrimap, centreX, int32_t(inFace.y0 + faceHeight / 2 - 0.3 * faceHeight), radius, 128);
    vek::gfx::FillDiscMax(outTrimap, centreX, inFace.y0 + faceHeight / 2, radius, 128);
  }
  // An uncertain band outside the near region, and its own border made uncertain.
  vek::gfx::AddEdge(outTrimap, 255, 0, 128, ScaledSteps(6));
  vek::gfx::AddEdge(outTrimap, 128, 255, 128, ScaledSteps(1));

  if (mDebugView == vek::gfx::BgDebug_DepthTrimap) {
    const Image& current = ioContext.mCurrentImage;
    Image view(uint32_t(mWidth), uint32_t(mHeight), vek::gfx::PixelFormat_RGB);
    const bool fits = current.IsValid() && current.GetBytesPerPixel() == 3 && int64_t(current.GetWidth()) == mWidth &&
                      int64_t(current.GetHeight()) == mHeight;
    if (view.IsValid() && fits) {
      for (int32_t y = 0; y < mHeight; ++y) {
        const uint8_t* colour = current.GetRow(y);
        const uint8_t* trimap = outTrimap.GetRow(y);
        uint8_t* out = view.GetWritableRow(y);
        for (int32_t x = 0; x < mWidth; ++x)
          for (int c = 0; c < 3; ++c) out[3 * x + c] = uint8_t((colour[3 * x + c] + trimap[x]) >> 1);
      }
      ioDebug = view;
    }
  }
}

float BackgroundDetector::MeasureDepthAgreement(const Image& inTrimap, const Image& inTorso) {
  if (!IsGrey(inTrimap, mWidth, mHeight) || !IsGrey(inTorso, mWidth, mHeight)) return 0.0f;
  int64_t torso = 0;
  int64_t both = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* trimap = inTrimap.GetRow(y);
    const uint8_t* sure = inTorso.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      if (sure[x] <= 128) continue;
      ++torso;
      both += trimap[x] > 128;
    }
  }
  // A torso with no sure pixel says nothing about depth: the running value stays, the frame counts
  // as not measured.
  if (torso == 0) return 0.0f;
  const float agreement = float(both) / float(torso);
  mDepthAgreement = mDepthAgreement < 0.0f ? agreement : 0.1f * agreement + 0.9f * mDepthAgreement;
  return agreement;
}

void BackgroundDetector::FinishWithDepth(Image& ioTrimap, float inAgreement, const vek::Rect& inFace,
                                         Image& ioResult) {
  if (!IsGrey(ioTrimap, mWidth, mHeight) || !IsGrey(ioResult, mWidth, mHeight)) return;
  // a counts the steps the band loses for a poor agreement; 6 or more means depth clears nothing.
  int32_t a = 6;
  if (mDepthLevel == kDepthFinish) a = double(inAgreement) >= 0.8 ? 0 : int32_t((0.8 - inAgreement) / 0.025);
  const bool clears = mDepthLevel == kDepthFinish && a < 6;
  if (clears) {
    const int32_t faceWidth = inFace.x1 - inFace.x0;
    const int32_t faceHeight = inFace.y1 - inFace.y0;
    if (faceWidth > 0 && faceHeight > 0) {
      const int32_t steps = std::max(ScaledSteps(4), int32_t(0.3 * faceWidth)) - a;
      const vek::Rect around{int32_t(inFace.x0 - 0.375 * faceWidth), int32_t(inFace.y0 - 0.8 * faceHeight),
                             int32_t(inFace.x1 + 0.375 * faceWidth), inFace.y1};
      if (steps > 0) {
        // Head and shoulders keep a wider uncertain border, reaching further up.
        vek::gfx::AddEdgeInRect(ioTrimap, around, 128, 0, 128, steps);
        vek::gfx::AddEdgeUpInRect(ioTrimap, around, 128, 0, 128, ScaledSteps(2));
      }
    }
    if (a >= 1 && a <= 5) vek::gfx::AddEdge(ioTrimap, 128, 0, 128, DepthBandSteps(a));
  }
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* trimap = ioTrimap.GetRow(y);
    uint8_t* result = ioResult.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      if (trimap[x] == 255)
        result[x] = 255;
      else if (clears && trimap[x] == 0)
        result[x] = 0;
    }
  }
}

}  // namespace lumora
