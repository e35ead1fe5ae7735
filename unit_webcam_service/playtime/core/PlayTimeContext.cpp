#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "unit_webcam_service/playtime/core/BgDebugView.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <utility>

namespace lumora {

namespace {

// Frame ids come from one counter; 0 means "no frame", so it is skipped when the counter wraps.
uint32_t gFrameCounter = 1;

uint32_t NextFrameId() {
  if (++gFrameCounter == 0) gFrameCounter = 1;
  return gFrameCounter;
}

const vek::gfx::Image& EmptyImage() {
  static const vek::gfx::Image empty;
  return empty;
}

// The grey copy of an image at processing size, kept in ioCache until the frame id changes.
const vek::gfx::Image& GreyCopy(const vek::gfx::Image& inSource, uint32_t inFrameId, int inWidth, int inHeight,
                                vek::gfx::Image& ioCache, uint32_t& ioCacheId) {
  if (inFrameId == 0) return EmptyImage();
  if (ioCacheId != inFrameId) {
    if (inWidth <= 0 || inHeight <= 0 || !inSource.IsValid()) return EmptyImage();
    ioCache.Allocate(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
    if (!ioCache.IsValid() || !inSource.CopyRegion(ioCache, 0, 0, vek::gfx::PixelFormat_UInt8, 1)) {
      ioCache.Reset();
      return EmptyImage();
    }
    ioCacheId = inFrameId;
  }
  return ioCache;
}

}  // namespace

PlayTimeContext::PlayTimeContext() : mDebugView(CreatePlayTimeDebugView()), mOverlay(GetPlayTimeOverlay()) {}

PlayTimeContext::~PlayTimeContext() = default;

void PlayTimeContext::SetParams(const PlayTimeParams& inParams) {
  mParams = inParams;
  mFaceState.Configure(mParams);
  const vek::Variant* debug = FindCustomSetting(mParams, "bgDebug");
  mDebugViewCode = vek::gfx::ParseBgDebug(debug ? debug->AsString("off") : std::string("off"));
  if (mSegmentGraph) mSegmentGraph->SetParams(mParams.mCustom);

  mFilterWeighter.SetDRgb(GetCustomInt(mParams, "segmentDRgb", 33));
  const int64_t radius = GetCustomInt(mParams, "segmentFilterInverseRad", 0);
  if (radius != 0) {
    const int64_t t = int64_t(mProcessingWidth) * mProcessingHeight / (radius * radius);
    mFilterWeighter.SetXyScale(double(t));
  } else {
    mFilterWeighter.SetPositionCoefficient(0.0);
  }
  mCutWeighter = mFilterWeighter;
  mCutWeighter.SetScale(GetCustomInt(mParams, "segCutEdge", 50) * 0.033);

  mRequestedSegmentCount = std::max<int64_t>(int64_t(GetCustomInt(mParams, "segmentCount", 10)) * 100, kMinSegmentCount);
  UpdateSegmentCount();
}

void PlayTimeContext::UpdateSegmentCount() {
  // Labels are 16-bit, and a segment needs at least one pixel.
  int64_t count = std::min<int64_t>(mRequestedSegmentCount, kMaxSegmentCount);
  const int64_t pixels = int64_t(mProcessingWidth) * mProcessingHeight;
  if (pixels > 0) count = std::min(count, pixels);
  mSegmentCount = int32_t(count);
}

void PlayTimeContext::SetProcessingSize(int inWidth, int inHeight, bool inKeep) {
  mGreyCurrentId = mCurrentStatsId = mGreyReferenceId = mReferenceStatsId = 0;
  mSegmentGraph.reset();
  mGraphDone = false;
  if (inWidth > 0 && inHeight > 0 && inKeep) {
    auto differs = [&](const vek::gfx::Image& inImage) {
      return int(inImage.GetWidth()) != inWidth || int(inImage.GetHeight()) != inHeight;
    };
    if (mMatte.IsValid() && differs(mMatte)) mMatte.Resize(inWidth, inHeight, 1);
    if (mCurrentFrameId != 0 && differs(mCurrentImage)) mCurrentImage.Resize(inWidth, inHeight, 1);
    if (mReferenceFrameId != 0 && differs(mReferenceImage)) mReferenceImage.Resize(inWidth, inHeight, 1);
    // A valid previous matte follows the size; one already of the new size is kept as it is.
    if (mPreviousMatteValid && mPreviousMatte.IsValid()) {
      if (differs(mPreviousMatte)) mPreviousMatte.Resize(inWidth, inHeight, 1);
    } else {
      mPreviousMatte.Reset();
      mPreviousMatteValid = false;
    }
  } else {
    mPreviousMatteValid = false;
    mMatte.Reset();
    mCurrentFrameId = 0;
    mReferenceFrameId = 0;
  }
  mSceneChange = 0.0;
  mTextPresent = false;
  mNonNaturalScore = 1.0;
  mProcessingWidth = std::max(inWidth, 0);
  mProcessingHeight = std::max(inHeight, 0);
  mScratchImage.Reset();
  UpdateSegmentCount();
}

void PlayTimeContext::NewInput(const vek::gfx::Image& inProcessing, const vek::gfx::Image& inFull, int inHistoryBits) {
  mReferenceFrameId = 0;
  if (mVideoMode) {
    // The current frame becomes the reference, with the grey copy and statistics made for it.
    mReferenceImage = mCurrentImage;
    mReferenceFrameId = mCurrentFrameId;
    std::swap(mGreyReference, mGreyCurrent);
    mGreyReferenceId = mGreyCurrentId;
    mReferenceStats = mCurrentStats;
    mReferenceStatsId = mCurrentStatsId;
    mSceneChange = 0.0;
  } else {
    mGreyReferenceId = mReferenceStatsId = 0;
    mPreviousMatteValid = false;
    mSceneChange = 1.0;
  }
  mGreyCurrentId = mCurrentStatsId = 0;
  mTextPresent = false;
  mInputWidth = int32_t(inFull.GetWidth());
  mInputHeight = int32_t(inFull.GetHeight());
  mContinue = true;
  mFadeTable = nullptr;
  mPersonValid = false;

  if (inHistoryBits & kHistoryPreviousFullRGB)
    mPreviousFullRGB = mFullRGB;
  else
    mPreviousFullRGB.Reset();
  if (inHistoryBits & kHistoryFullRGB) {
    if (inFull.GetFormat() == vek::gfx::PixelFormat_RGB)
      mFullRGB.AssignDetached(inFull);
    else if (!inFull.IsValid() || !inFull.ConvertIntoReusing(mFullRGB, vek::gfx::PixelFormat_RGB, 1))
      mFullRGB.Reset();
  } else {
    mFullRGB.Reset();
  }
  if (inHistoryBits & kHistoryPreviousFullGrey)
    mPreviousFullGrey = mFullGrey;
  else
    mPreviousFullGrey.Reset();
  if (inHistoryBits & kHistoryFullGrey) {
    // A new image when the previous copy is kept as history 1; otherwise the storage is reused.
    if (inHistoryBits & kHistoryPreviousFullGrey)
      mFullGrey = vek::gfx::Image(inFull.GetWidth(), inFull.GetHeight(), vek::gfx::PixelFormat_UInt8);
    else
      mFullGrey.Allocate(inFull.GetWidth(), inFull.GetHeight(), vek::gfx::PixelFormat_UInt8);
    if (mFullGrey.IsValid() && !inFull.CopyRegion(mFullGrey, 0, 0, vek::gfx::PixelFormat_UInt8, 1)) mFullGrey.Reset();
  } else {
    mFullGrey.Reset();
  }

  mCurrentImage.AssignDetached(inProcessing);
  if (!mFastFrame) mFaceState.NewFrame();
  mCurrentFrameId = NextFrameId();
}

void PlayTimeContext::NewFrame() {
  // Always an id no frame had before, so grey copies of the image before its conversion are not
  // taken for copies of the converted one.
  mCurrentFrameId = NextFrameId();
  mTextPresent = false;
}

const vek::gfx::Image& PlayTimeContext::GetCurrentImage() {
  return GreyCopy(mCurrentImage, mCurrentFrameId, mProcessingWidth, mProcessingHeight, mGreyCurrent, mGreyCurrentId);
}

const vek::gfx::Image& PlayTimeContext::GetReferenceImage() {
  return GreyCopy(mReferenceImage, mReferenceFrameId, mProcessingWidth, mProcessingHeight, mGreyReference,
                  mGreyReferenceId);
}

vek::gfx::GreyStats PlayTimeContext::GetCurrentStats() {
  if (mCurrentStatsId != 0 && mCurrentStatsId == mCurrentFrameId) return mCurrentStats;
  const vek::gfx::Image& grey = GetCurrentImage();
  if (!grey.IsValid()) return vek::gfx::GreyStats();
  mCurrentStats = vek::gfx::GreyStats();
  vek::gfx::CalcGreyStats(grey, mCurrentStats, -1, -1);
  mCurrentStatsId = mCurrentFrameId;
  return mCurrentStats;
}

vek::gfx::SegmentGraph* PlayTimeContext::GetSegmentGraph() {
  if (!mSegmentGraph) {
    mSegmentGraph.reset(
        vek::gfx::MakeSegmentGraph(mProcessingWidth, mProcessingHeight, &mFilterWeighter, &mCutWeighter));
    if (!mSegmentGraph) return nullptr;
    mSegmentGraph->SetParams(mParams.mCustom);
    mGraphDone = false;
  }
  if (!mGraphDone) {
    // Only a 3-byte current image can feed the graph; other frames leave it as it was.
    if (!mCurrentImage.IsValid() || mCurrentImage.GetBytesPerPixel() == 3) {
      vek::ProfileScope scope("SegmentGraph");
      const vek::gfx::ImageView<vek::gfx::vekBGR> view =
          mCurrentImage.IsValid() ? vek::gfx::ImageView<vek::gfx::vekBGR>(mCurrentImage) : vek::gfx::ImageView<vek::gfx::vekBGR>();
      mSegmentGraph->Segment(view, mSegmentCount, mVideoMode);
      mGraphDone = true;
    }
  }
  if (mDebugViewCode >= 15 && mDebugViewCode <= 18) mSegmentGraph->DrawDebug(mDebugImage);
  return mSegmentGraph.get();
}

void PlayTimeContext::StoreResult() {
  mPreviousMatteValid = mMatte.IsValid();
  // The matte this one replaces, when nothing else holds it, is the next frame's spare.
  if (mPreviousMatte.HoldsStorageAlone()) mSpareMatte = std::move(mPreviousMatte);
  mPreviousMatte = mMatte;
}

}  // namespace lumora
