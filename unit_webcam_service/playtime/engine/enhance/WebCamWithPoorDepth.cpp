#include "unit_webcam_service/playtime/engine/enhance/WebCamWithPoorDepth.h"
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceImages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandler.h"
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"
#include "unit_webcam_service/playtime/torso/cues/DifferenceMemory.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"
#include "unit_webcam_service/playtime/torso/models/TorsoAdjust.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace vek::gfx {

namespace {

// "outputMode" texts, by value.
constexpr const char* kOutputModeNames[] = {"Raw",  "Raw 2",      "TriMap",          "Skin",
                                            "Motion Mask", "Mask", "Background",      "Background Counts",
                                            "Edges", "Foreground Edges", "Background Learning"};

void Zero(Image& ioImage) {
  if (ioImage.IsValid()) ioImage.Clear();
}

bool HasForeground(const Image& inTriMap) {
  for (uint32_t y = 0; y < inTriMap.GetHeight(); ++y) {
    const uint8_t* row = inTriMap.GetRow(int(y));
    if (std::find(row, row + inTriMap.GetWidth(), uint8_t(255)) != row + inTriMap.GetWidth()) return true;
  }
  return false;
}

Rect OuterRect(const FaceRectTracker& inTracker) {
  int32_t rect[4] = {-1, -1, -1, -1};
  inTracker.GetOuterRect(rect);
  return Rect{rect[0], rect[1], rect[2], rect[3]};
}

}  // namespace

WebCamWithPoorDepthFactories::WebCamWithPoorDepthFactories()
    : mDepthFilter([] { return CreateDepthCameraFilter(); }),
      mFaceTracker([](const lumora::PlayTimeParams& inParams) {
        return std::unique_ptr<FaceRectTracker>(NewFaceRectTracker(inParams));
      }),
      mSmoother([] { return CreateEdgePreservingSmooth(); }),
      mSkinDetector([] { return CreateSkinDetector(); }),
      mBackground([] { return CreateBackgroundCellHandler(); }),
      mForegroundEdges([] { return CreateForegroundEdgeDetector(); }),
      mTorso([] { return std::unique_ptr<Torso>(CreateTorso(0)); }),
      mTorsoAdjust([] { return CreateTorsoAdjustModel(); }),
      mInterpolator([] { return CreateTriMapInterpolator(); }) {}

WebCamWithPoorDepth::WebCamWithPoorDepth(const lumora::PlayTimeParams& inParams,
                                         const WebCamWithPoorDepthFactories& inFactories)
    : mParams(inParams) {
  if (inFactories.mDepthFilter) mDepthFilter = inFactories.mDepthFilter();
  if (inFactories.mFaceTracker) mTracker = inFactories.mFaceTracker(mParams);
  if (inFactories.mSmoother) mSmoother = inFactories.mSmoother();
  if (inFactories.mSkinDetector) mSkinDetector = inFactories.mSkinDetector();
  if (inFactories.mBackground) mBackground = inFactories.mBackground();
  if (inFactories.mForegroundEdges) mForegroundEdges = inFactories.mForegroundEdges();
  if (inFactories.mTorso) mTorso = inFactories.mTorso();
  if (inFactories.mTorsoAdjust) mTorsoAdjust = inFactories.mTorsoAdjust();
  if (inFactories.mInterpolator) mInterpolator = inFactories.mInterpolator();
  if (IsComplete()) ReadSettings();
}

WebCamWithPoorDepth::~WebCamWithPoorDepth() = default;

WebCamWithPoorDepth* WebCamWithPoorDepth::Create(const lumora::PlayTimeParams& inParams,
                                                 const WebCamWithPoorDepthFactories& inFactories) {
  try {
    std::unique_ptr<WebCamWithPoorDepth> stage(new WebCamWithPoorDepth(inParams, inFactories));
    return stage->IsComplete() ? stage.release() : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

lumora::PlayTimeProcess* CreateWebCamWithPoorDepth(const lumora::PlayTimeParams& inParams) {
  return WebCamWithPoorDepth::Create(inParams, WebCamWithPoorDepthFactories());
}

bool WebCamWithPoorDepth::IsComplete() const {
  return mDepthFilter && mTracker && mSmoother && mSkinDetector && mBackground && mForegroundEdges && mTorso &&
         mTorsoAdjust && mInterpolator;
}

void WebCamWithPoorDepth::ReadSettings() {
  // Reading through the copy's own map adds the missing keys to the copy only.
  Variant& custom = mParams.mCustom;
  mRefine = custom["refineMode"].AsString("Edge Preserving Smooth") == "Edge Preserving Smooth" ? 1 : 0;
  mAccumulate = custom["accumulateMode"].AsString("Weighted Average") == "Weighted Average" ? 1 : 0;
  const std::string mode = custom["outputMode"].AsString("Background Learning");
  for (int32_t i = 0; i < int32_t(std::size(kOutputModeNames)); ++i)
    if (mode == kOutputModeNames[i]) mOutputMode = i;
  mDebugRects = custom["debugRects"].AsBool(false);
  mTorso->Configure(custom);
}

int WebCamWithPoorDepth::GetInputType(int /*inPixelType*/) { return PixelFormat_RGB; }

lumora::PlayTimeProcess* WebCamWithPoorDepth::Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth,
                                                          int inHeight) {
  if (inParams.mEnhanceMode == lumora::EnhanceMode_WebCamWithPoorDepth) {
    mParams = inParams;
    ReadSettings();
    return this;
  }
  delete this;
  return lumora::CreateEnhanceProcess(inParams, inWidth, inHeight);
}

bool WebCamWithPoorDepth::NeedsHistory(int /*inIndex*/) { return false; }

bool WebCamWithPoorDepth::Wants(int inFeature) { return inFeature == kFeatureDepthView; }

bool WebCamWithPoorDepth::GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& /*ioContext*/) {
  if (outWidth) *outWidth = kPreferredWidth;
  if (outHeight) *outHeight = kPreferredHeight;
  return true;
}

void WebCamWithPoorDepth::Resize(int inWidth, int inHeight, const Image& inFrameA, const Image& inFrameB,
                                 const Image& inResult) {
  mWidth = inWidth;
  mHeight = inHeight;
  mPixelCount = inWidth * inHeight;
  for (Image* image : {&mCleanedDepth, &mFilledDepth, &mTriMap, &mOutput, &mSkin, &mMotion, &mForegroundEdgeImage,
                       &mMask, &mPreviousOutput}) {
    *image = Image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
    // Nothing relies on the first content; zeros keep the first frames repeatable.
    Zero(*image);
  }
  mPreviousFrame.AssignDetached(inFrameA);
  mPreviousSmoothFrame.AssignDetached(inFrameB);
  mPreviousDepth.AssignDetached(inResult);
}

bool WebCamWithPoorDepth::HasDepth(const lumora::PlayTimeContext& inContext) const {
  const Image& depth = inContext.mSideImages[lumora::PlayTimeContext::kSideDepthView];
  if (!HasEnhanceLayout(depth, mWidth, mHeight, 1) || depth.GetFormat() != PixelFormat_UInt8) return false;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* row = depth.GetRow(y);
    if (std::any_of(row, row + mWidth, [](uint8_t inValue) { return inValue != 0; })) return true;
  }
  return false;
}

void WebCamWithPoorDepth::Process(lumora::PlayTimeContext& ioContext) {
  if (mOutputMode == kRaw) return;
  const int32_t width = ioContext.mProcessingWidth, height = ioContext.mProcessingHeight;
  // The stage asks for RGB input and writes one byte per pixel of the result.
  if (width <= 0 || height <= 0 || !HasEnhanceLayout(ioContext.mCurrentImage, width, height, 3) ||
      !HasEnhanceLayout(ioContext.mMatte, width, height, 1))
    return;
  const Image& input = ioContext.mCurrentImage;
  const Image frameA = BlurRGBBuffer(ImageView<vekBGR>(input), 1, nullptr);
  const Image frameB = BlurRGBBuffer(ImageView<vekBGR>(frameA), 2, nullptr);
  if (!HasEnhanceLayout(frameA, width, height, 3) || !HasEnhanceLayout(frameB, width, height, 3)) return;
  if (width != mWidth || height != mHeight) Resize(width, height, frameA, frameB, ioContext.mMatte);
  if (!HasEnhanceLayout(mOutput, width, height, 1) || !HasEnhanceLayout(mPreviousOutput, width, height, 1)) return;

  const bool hasDepth = HasDepth(ioContext);
  if (hasDepth) {
    mDepthFilter->FilterDepthWithHistory(mPreviousFrame, mPreviousDepth, frameA, ioContext.mSideImages[lumora::PlayTimeContext::kSideDepthView],
                                         mCleanedDepth, mFilledDepth);
  }
  mTracker->Track(input, &ioContext);
  if (mOutputMode == kRaw2) CopyEnhancePixels(mFilledDepth, mOutput);
  UpdateSkin(frameA);
  UpdateDifferenceMemory(mPreviousSmoothFrame, frameB, mMotion, 8);
  mForegroundEdges->Detect(frameA, mForegroundEdgeImage, float(ioContext.mSceneChange));

  if (!mTracker->HasFaceOrRecent()) {
    Zero(mOutput);
    Zero(mTriMap);
  } else {
    FitTorso(frameA);
    if (mOutputMode == kTriMap) CopyEnhancePixels(mTriMap, mOutput);
    if (mOutputMode == kMask) CopyEnhancePixels(mMask, mOutput);
  }
  mBackground->CompensateDrift(frameA);

  switch (mOutputMode) {
    case kSkin: CopyEnhancePixels(mSkin, mOutput); break;
    case kMotionMask: CopyEnhancePixels(mMotion, mOutput); break;
    case kForegroundEdges: CopyEnhancePixels(mForegroundEdgeImage, mOutput); break;
    case kBackground:
      DrawBackground();
      break;
    case kBackgroundCounts:
      mBackground->GetSupport(mOutput);
      break;
    case kEdges:
      DrawEdges(frameA);
      break;
    default:
      break;
  }

  if (mOutputMode == kBackgroundLearning && mLearned) {
    mBackground->Classify(frameA, mOutput);
    if (mRefine) mSmoother->ApplyNearEdges(input, mOutput, true, 32);
    if (mAccumulate && HasEnhanceLayout(ioContext.mReferenceImage, width, height, 3))
      WeightedAlphaAccumulate(ioContext.mReferenceImage, mPreviousOutput, input, mOutput);
  }
  if (mDebugRects && mTracker->HasFaceOrRecent()) DrawDebugRects();

  CopyEnhancePixels(frameA, mPreviousFrame);
  CopyEnhancePixels(frameB, mPreviousSmoothFrame);
  if (hasDepth) CopyEnhancePixels(mCleanedDepth, mPreviousDepth);
  CopyEnhancePixels(mOutput, mPreviousOutput);
  CopyEnhancePixels(mOutput, ioContext.mMatte);
}

void WebCamWithPoorDepth::UpdateSkin(const Image& inFrame) {
  Rect inner;
  if (mTracker->HasFace()) {
    const Rect outer = OuterRect(*mTracker);
    const double x0 = outer.x0, y0 = outer.y0, x1 = outer.x1, y1 = outer.y1;
    inner = Rect{int32_t(0.8 * x0 + 0.2 * x1), int32_t(0.8 * y0 + 0.2 * y1), int32_t(0.2 * x0 + 0.8 * x1),
                 int32_t(0.2 * y0 + 0.8 * y1)};
  }
  mSkinDetector->GetChromaMap(inFrame, inner, mSkin);
}

void WebCamWithPoorDepth::FitTorso(const Image& inFrame) {
  Zero(mTriMap);
  const Rect outer = OuterRect(*mTracker);
  TorsoFace face;
  face.mCentreX = double((outer.x1 - outer.x0) / 2 + outer.x0);
  face.mCentreY = double((outer.y1 - outer.y0) / 2 + outer.y0);
  face.mWidth = double(outer.x1 - outer.x0);
  face.mHeight = double(outer.y1 - outer.y0);
  face.mX0 = outer.x0;
  face.mY0 = outer.y0;
  face.mX1 = outer.x1;
  face.mY1 = outer.y1;
  mTorso->Update(ImageView<vekBGR>(inFrame), face);
  mTorso->GetTrimap(mTriMap);
  // The model draws at its own working size; the rest of the frame works at the stage's.
  if (!HasEnhanceLayout(mTriMap, mWidth, mHeight, 1)) {
    mTriMap = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    Zero(mTriMap);
    if (!mTriMap.IsValid()) return;
  }
  // A torso model that drew no person gives the adjustment nothing to learn from: it then learns
  // from its own previous result, as without a mask.
  mTorsoAdjust->Adjust(inFrame, true, outer, mForegroundEdgeImage, HasForeground(mTriMap) ? mTriMap : Image(), mTriMap);
  mInterpolator->Interpolate(ImageView<vekBGR>(inFrame), ImageView<vekA>::Writable(mTriMap));
  CombineMask();
  mBackground->Learn(ImageView<vekBGR>(inFrame), ImageView<vekA>(mMask));
  mLearned = true;
}

void WebCamWithPoorDepth::CombineMask() {
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* t = mTriMap.GetRow(y);
    const uint8_t* s = mSkin.GetRow(y);
    const uint8_t* m = mMotion.GetRow(y);
    uint8_t* mask = mMask.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      if (t[x] >= 128) {
        mask[x] = t[x];
        continue;
      }
      // Motion and skin pull background-leaning pixels toward the unknown value (flooring shift).
      const int32_t product = (256 - std::min(2 * int32_t(m[x]), 255)) * (256 - int32_t(s[x])) * (int32_t(t[x]) - 128);
      mask[x] = uint8_t(128 + (product >> 16));
    }
  }
}

void WebCamWithPoorDepth::DrawEdges(const Image& inFrame) {
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* row = inFrame.GetRow(y);
    const uint8_t* up = y > 0 ? inFrame.GetRow(y - 1) : nullptr;
    uint8_t* out = mOutput.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      const uint8_t* p = row + 3 * x;
      int32_t sum = 0;
      for (int c = 0; c < 3; ++c) {
        if (x > 0) sum += std::abs(int32_t(p[c]) - int32_t(p[c - 3]));
        if (up) sum += std::abs(int32_t(p[c]) - int32_t(up[3 * x + c]));
      }
      out[x] = uint8_t(std::min(sum, 255));
    }
  }
}

// The learned background colours, shown as grey in the stage's one-byte output: the mean of the
// three channels. Nothing is drawn while the model has no grid of the frame's size.
void WebCamWithPoorDepth::DrawBackground() {
  mBackground->GetCellColours(mCellColours);
  if (!HasEnhanceLayout(mCellColours, mWidth, mHeight, 3)) return;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* colours = mCellColours.GetRow(y);
    uint8_t* out = mOutput.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x)
      out[x] = uint8_t((int32_t(colours[3 * x]) + colours[3 * x + 1] + colours[3 * x + 2]) / 3);
  }
}

// The outer face rectangle's outline, clipped to the output: 192 while the face is seen in this
// frame, 96 while only a recent face is held.
void WebCamWithPoorDepth::DrawDebugRects() {
  const Rect outer = OuterRect(*mTracker);
  const uint8_t value = mTracker->HasFace() ? 192 : 96;
  const int32_t left = std::max(outer.x0, 0), right = std::min(outer.x1, mWidth);
  const int32_t top = std::max(outer.y0, 0), bottom = std::min(outer.y1, mHeight);
  if (left >= right || top >= bottom) return;
  for (const int32_t y : {outer.y0, outer.y1 - 1}) {
    if (y < 0 || y >= mHeight) continue;
    std::memset(mOutput.GetWritableRow(y) + left, value, size_t(right - left));
  }
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = mOutput.GetWritableRow(y);
    for (const int32_t x : {outer.x0, outer.x1 - 1})
      if (x >= 0 && x < mWidth) row[x] = value;
  }
}

}  // namespace vek::gfx
