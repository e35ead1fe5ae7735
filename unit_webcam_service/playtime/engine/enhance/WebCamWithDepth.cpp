#include "unit_webcam_service/playtime/engine/enhance/WebCamWithDepth.h"

#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"
#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolatorImpl.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceImages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// The colour cube works at 5 bits per channel.
constexpr int32_t kCubeBits = 5;
constexpr int32_t kHairPasses = 9;
constexpr int32_t kHairCostLimit = 800;
constexpr int kSmoothThreshold = 32;

void Fill(Image& ioImage, uint8_t inValue) {
  const size_t bytes = size_t(ioImage.GetWidth()) * size_t(ioImage.GetBytesPerPixel());
  for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) std::memset(ioImage.GetWritableRow(int(y)), inValue, bytes);
}

}  // namespace

lumora::PlayTimeProcess* CreateWebCamWithDepth(const lumora::PlayTimeParams& inParams) {
  return WebCamWithDepth::Create(inParams);
}

WebCamWithDepth::WebCamWithDepth(const lumora::PlayTimeParams& inParams)
    : mParams(inParams),
      mCube(CreateFastColourCube(0, 0, kCubeBits)),
      mDepthFilter(CreateDepthCameraFilter()),
      mSmoother(CreateEdgePreservingSmooth()),
      mTransforms(new (std::nothrow) TriMapInterpolatorImpl()) {
  ResetTracking();
}

WebCamWithDepth::~WebCamWithDepth() = default;

WebCamWithDepth* WebCamWithDepth::Create(const lumora::PlayTimeParams& inParams) {
  try {
    std::unique_ptr<WebCamWithDepth> stage(new WebCamWithDepth(inParams));
    return stage->IsComplete() ? stage.release() : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool WebCamWithDepth::IsComplete() const { return mCube && mDepthFilter && mSmoother && mTransforms; }

int WebCamWithDepth::GetInputType(int /*inPixelType*/) { return PixelFormat_RGB; }

lumora::PlayTimeProcess* WebCamWithDepth::Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth,
                                                      int inHeight) {
  if (inParams.mEnhanceMode == lumora::EnhanceMode_WebCamWithDepth) {
    mParams = inParams;
    return this;
  }
  delete this;
  return lumora::CreateEnhanceProcess(inParams, inWidth, inHeight);
}

bool WebCamWithDepth::NeedsHistory(int /*inIndex*/) { return false; }

bool WebCamWithDepth::Wants(int inFeature) { return inFeature == kFeatureDepthView; }

bool WebCamWithDepth::GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& /*ioContext*/) {
  if (outWidth) *outWidth = kWidth;
  if (outHeight) *outHeight = kHeight;
  return true;
}

void WebCamWithDepth::Process(lumora::PlayTimeContext& ioContext) {
  const int32_t width = ioContext.mProcessingWidth, height = ioContext.mProcessingHeight;
  Image& result = ioContext.mMatte;
  // The stage reads RGB input and the depth as one byte per pixel of the result.
  if (width <= 0 || height <= 0 || !HasEnhanceLayout(ioContext.mCurrentImage, width, height, 3) ||
      !HasEnhanceLayout(result, width, height, 1))
    return;
  if (width != kWidth || height != kHeight) {
    Fill(result, 0);
    return;
  }
  if (width != mWidth || height != mHeight || mReset) Rebuild(width, height, result);
  if (!HasEnhanceLayout(mOutput, width, height, 1)) return;
  ProcessFrame(ioContext);
}

void WebCamWithDepth::Rebuild(int32_t inWidth, int32_t inHeight, const Image& inResult) {
  mReset = false;
  mWidth = inWidth;
  mHeight = inHeight;
  mPixelCount = inWidth * inHeight;
  mCurrent.assign(size_t(mPixelCount), Point{0, 0});
  mNext.assign(size_t(mPixelCount), Point{0, 0});
  mCurrentCount = mNextCount = 0;
  ResetTracking();
  // What the cube learned survives a new size.
  mCube->SetSize(inWidth, inHeight);
  for (Image* image : {&mCleanedDepth, &mFilledDepth, &mLabels, &mLabelsCopy, &mOutput, &mPreviousOutput}) {
    *image = Image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
    if (image->IsValid()) image->Clear();
  }
  mPreviousFrame = Image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  if (mPreviousFrame.IsValid()) mPreviousFrame.Clear();
  mPreviousDepth.AssignDetached(inResult);
  // A size whose images cannot be had is tried again next frame.
  for (const Image* image : {&mCleanedDepth, &mFilledDepth, &mLabels, &mLabelsCopy, &mOutput, &mPreviousOutput,
                             &mPreviousFrame, &mPreviousDepth})
    if (!image->IsValid()) mReset = true;
  if (mReset) mOutput = Image();
}

void WebCamWithDepth::ProcessFrame(lumora::PlayTimeContext& ioContext) {
  const Image& input = ioContext.mCurrentImage;
  Image& result = ioContext.mMatte;
  Image frame;
  {
    ProfileScope scope("BLUR");
    ImageSourcePtr mean = CreateFilterSource(MakeImageSource(input), FilterWindow{-1, -1, 1, 1}, 2);
    if (mean) frame = RenderToImage(MakeFormatSource(std::move(mean), input.GetFormat()), true);
  }
  if (!HasEnhanceLayout(frame, mWidth, mHeight, 3)) return;
  mDepthFilter->FilterDepthWithHistory(mPreviousFrame, mPreviousDepth, frame, result, mCleanedDepth, mFilledDepth);
  TrackHead(ioContext, mFilledDepth);

  const HeadTrack& track = mTrack;
  if (track.mLostFrames >= kLostLimit) {
    // Nobody there.
    Fill(mOutput, 0);
    Fill(mLabelsCopy, kFar);
  } else {
    SegmentByDepth();
    {
      ProfileScope scope("Segment Grows");
      const int32_t steps = std::max(6, int32_t(0.75f * track.mHalfWidth));
      GrowLabel(mLabels, Rect{track.mBody.x0, track.mBody.y0, track.mBody.x1, track.mInner.y1}, kNear, kFar,
                kUndecided, steps);
      GrowByDepthReach();
    }
    OpenBelowHead();
    CopyEnhancePixels(mLabels, mLabelsCopy);
    GrowByColour(frame, kHairPasses, kHairCostLimit);
    // A found face is the person even where the depth is missing.
    if (track.mFaceFound)
      FillEllipse(track.mCentreX, track.mCentreY - 0.3f * track.mHalfHeight, 0.85f * track.mHalfWidth,
                  1.4f * track.mHalfHeight, kNear);

    Image value(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    Image weight(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
    if (value.IsValid() && weight.IsValid()) {
      ValueAndWeight(frame, value, weight);
      mCube->Add(frame, value, weight);
    }

    GrowSegmentWithCube(frame);
    StretchOutput();
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint8_t* labels = mLabelsCopy.GetRow(y);
      uint8_t* out = mOutput.GetWritableRow(y);
      for (int32_t x = 0; x < mWidth; ++x)
        if (labels[x] == kNear) out[x] = 255;
    }
    // Refine the pixels on either side of the near edge along colour edges.
    GrowLabel(mLabelsCopy, Rect{0, 0, mWidth, mHeight}, kUndecided, kNear, kUndecided, 1);
    mSmoother->ApplyMasked(input, mLabelsCopy, kUndecided, mOutput, kSmoothThreshold);
  }
  if (HasEnhanceLayout(ioContext.mReferenceImage, mWidth, mHeight, 3))
    WeightedAlphaAccumulate(ioContext.mReferenceImage, mPreviousOutput, input, mOutput);

  CopyEnhancePixels(frame, mPreviousFrame);
  CopyEnhancePixels(mCleanedDepth, mPreviousDepth);
  CopyEnhancePixels(mOutput, mPreviousOutput);
  CopyEnhancePixels(mOutput, result);
}

}  // namespace vek::gfx
