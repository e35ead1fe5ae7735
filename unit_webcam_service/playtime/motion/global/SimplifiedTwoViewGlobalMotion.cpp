#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/cubes/smoothing/BilinearSamplers.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>

namespace vek::gfx {

namespace {

constexpr int32_t kStartBorder = 10;
constexpr int32_t kSmallBorder = 3;
constexpr int32_t kStartStep = 5;
// A grid with fewer samples than this lowers the border (once) ...
constexpr int32_t kSmallestBorderedGrid = 100;
// ... and the step is lowered until the grid holds at least this many.
constexpr int32_t kWantedSamples = 2000;
constexpr double kFinalScale = 8.0;
constexpr double kMinimumInlierRatio = 0.4;

// The warp evaluates the model and samples the previous frame bilinearly: some 34-53 ns a pixel on
// one thread at 160x120, 320x180 and 720p, 128 light pixels' work.
constexpr int64_t kWarpPixelWork = 128;

bool IsFrameFormat(int32_t inFormat) { return inFormat == PixelFormat_UInt8 || inFormat == PixelFormat_RGB; }

}  // namespace

SimplifiedTwoViewGlobalMotion::SimplifiedTwoViewGlobalMotion() = default;

SimplifiedTwoViewGlobalMotion::~SimplifiedTwoViewGlobalMotion() = default;

bool SimplifiedTwoViewGlobalMotion::Configure(int32_t inWidth, int32_t inHeight, int32_t inMode) {
  // The shortcut needs a first configuration behind it: the worker slots are made there, and a
  // fresh estimator already holds the size 0 x 0 and mode 1.
  if (mConfigured && inWidth == mWidth && inHeight == mHeight && inMode == mMode) return true;
  mWidth = inWidth;
  mHeight = inHeight;
  mMode = inMode;
  mRegionX0 = 0;
  mRegionY0 = 0;
  mRegionX1 = inWidth;
  mRegionY1 = inHeight;
  mHeldCurrent = Image();
  mHeldPrevious = Image();
  const double w = inWidth, h = inHeight;
  mWeightsX[0] = 1.0;
  mWeightsX[1] = w * 0.25;
  mWeightsX[2] = w * 0.25;
  mWeightsY[0] = 1.0;
  mWeightsY[1] = h * 0.25;
  mWeightsY[2] = h * 0.25;
  for (double* weights : {mWeightsX, mWeightsY}) {
    weights[3] = w * w / 12.0;
    weights[4] = w * h * 0.0625;
    weights[5] = h * h / 12.0;
  }
  mStep = kStartStep;
  AdaptStep();
  ApplyBorderRule();
  if (!mConfigured) {
    mGradientWorker.SetKernelSizes(3, 3);
    mGradientsValid = false;
    // Slots and bands follow the pool, so no band can outnumber the slots and the sampled rows
    // depend only on the pool's size.
    mSlotCount = std::max(WorkerPool::GetWorkerCount(), 1);
    mBandCount = mSlotCount;
    mSlotNormal.assign(size_t(mSlotCount), Matrix());
    mSlotRight.assign(size_t(mSlotCount), Matrix());
    mSlotRow.assign(size_t(mSlotCount), Matrix());
    for (int32_t i = 0; i < mSlotCount; ++i) {
      mSlotNormal[size_t(i)] = Matrix(12, 12);
      mSlotRight[size_t(i)] = Matrix(12, 1);
      mSlotRow[size_t(i)] = Matrix(12, 1);
    }
    mSlotInliers.assign(size_t(mSlotCount), 0);
    mSlotCandidates.assign(size_t(mSlotCount), 0);
    mSlotResidualSums.assign(size_t(mSlotCount), 0.0);
  }
  mConfigured = true;
  return true;
}

bool SimplifiedTwoViewGlobalMotion::CanAnalyse(int32_t inWidth, int32_t inHeight) {
  return Configure(inWidth, inHeight, mMode);
}

bool SimplifiedTwoViewGlobalMotion::SetMode(int32_t inMode) {
  mMode = inMode;
  return true;
}

void SimplifiedTwoViewGlobalMotion::SetStep(int32_t inStep) {
  if (!mConfigured) return;
  mStep = std::clamp(inStep, 1, 10);
  AdaptStep();
  ApplyBorderRule();
}

void SimplifiedTwoViewGlobalMotion::AdaptStep() {
  // Integer divisions truncating toward zero, as the extents may be negative.
  while (mStep >= 2 && int64_t((mWidth - 2 * mBorder) / mStep) * int64_t((mHeight - 2 * mBorder) / mStep) < kWantedSamples)
    --mStep;
}

void SimplifiedTwoViewGlobalMotion::ApplyBorderRule() {
  if (mBorder > kSmallBorder &&
      int64_t((mWidth - 2 * mBorder) / mStep) * int64_t((mHeight - 2 * mBorder) / mStep) < kSmallestBorderedGrid)
    mBorder = kSmallBorder;
}

void SimplifiedTwoViewGlobalMotion::HoldFrame(const Image& inFrame, Image& ioHeld) {
  if (ioHeld.IsValid() && ioHeld.GetDescriptor().Matches(inFrame.GetWidth(), inFrame.GetHeight(), mAnalysisFormat)) {
    inFrame.CopyRegion(ioHeld, 0, 0, mAnalysisFormat, 1);
    return;
  }
  // Caller-owned pixels are copied by the detached assignment, shared ones by the write access.
  ioHeld.AssignDetached(inFrame);
  ioHeld.MakeWritable();
}

bool SimplifiedTwoViewGlobalMotion::FastAnalyse(const Image& inCurrent, const Image& inPrevious, Image& ioOutput,
                                                int32_t inStartMode) {
  ProfileScope scope("GlobalMotion::FastAnalyse");
  Configure(int32_t(inCurrent.GetWidth()), int32_t(inCurrent.GetHeight()), mMode);
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  // The samplers read one or three bytes a pixel: no other analysis format can be served.
  if (!IsFrameFormat(mAnalysisFormat) || !inCurrent.IsValid() || !inPrevious.IsValid()) return false;
  if (!inCurrent.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !inPrevious.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !ioOutput.GetDescriptor().Matches(w, h, PixelFormat_UInt8))
    return false;
  HoldFrame(inCurrent, mHeldCurrent);
  HoldFrame(inPrevious, mHeldPrevious);
  mGradientsValid = false;
  mLastResult = MotionCalc(inStartMode);
  if (mLastResult && !OutputBackForegroundProb(ioOutput)) mLastResult = false;
  return mLastResult;
}

bool SimplifiedTwoViewGlobalMotion::MotionCalc(int32_t /*inStartMode*/) {
  ProfileScope scope("GlobalMotion::MotionCalc");
  if (!mConfigured) return false;
  mLastResult = false;
  if (!mGradientsValid && !PrepareGradients()) return false;
  GlobalMotionModel model;
  model.mType = mMode;
  model.mAchievedType = 8;
  model.mCentreX = double(mRegionX0 + mRegionX1) * 0.5;
  model.mCentreY = double(mRegionY0 + mRegionY1) * 0.5;
  model.ClearCoefficients();
  model.mInlierRatio = kMinimumInlierRatio;
  if (!IncrementalModelEstimation(kFinalScale, model, kMinimumInlierRatio)) return false;
  mCurrentModel = model;
  return true;
}

bool SimplifiedTwoViewGlobalMotion::PrepareGradients() {
  mGradientsValid = false;
  if (!mGradientWorker.Compute(mHeldCurrent, mCurrentGradient, 1)) return false;
  if (!mGradientWorker.Compute(mHeldPrevious, mPreviousGradient, 1)) return false;
  mGradientsValid = true;
  return true;
}

bool SimplifiedTwoViewGlobalMotion::OutputBackForegroundProb(Image& ioOutput) {
  ProfileScope scope("GlobalMotion::OutputBackForegroundProb");
  return WarpAndAnalyse(ioOutput);
}

bool SimplifiedTwoViewGlobalMotion::WarpAndAnalyse(Image& ioOutput) {
  if (!ioOutput.IsValid()) return false;
  // Shares the held frame until the warp writes it, which copies it first: pixels without a
  // model position inside the frame keep the previous frame's own value.
  Image warped = mHeldPrevious;
  if (!ForwardWarp(mHeldPrevious, warped)) return false;
  return mProbability.Analyse(mHeldCurrent, warped, mCurrentGradient, ioOutput);
}

bool SimplifiedTwoViewGlobalMotion::ForwardWarp(const Image& inSource, Image& ioDestination) {
  ProfileScope scope("GlobalMotion::ForwardWarp");
  if (!mLastResult) return false;
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  if (!inSource.IsValid() || !ioDestination.IsValid() || !inSource.GetDescriptor().Matches(w, h) ||
      !ioDestination.GetDescriptor().Matches(w, h) || !IsFrameFormat(inSource.GetFormat()))
    return false;
  // The destination takes the source's pixels whole: a pixel size of its own would be overrun.
  if (ioDestination.GetFormat() != inSource.GetFormat()) return false;
  // A reference of our own keeps the source's pixels apart from the destination's writes, even
  // when both are one image.
  const Image source = inSource;
  mPassDestination = ioDestination.GetWritablePixels();
  mPassDestinationStride = ioDestination.GetStride();
  if (!mPassDestination) return false;
  mWarpSource = &source;
  mWarpDestination = &ioDestination;
  RunPass(&SimplifiedTwoViewGlobalMotion::ForwardWarpRows, kWarpPixelWork * int64_t(mWidth) * mHeight);
  mWarpSource = nullptr;
  mWarpDestination = nullptr;
  mPassDestination = nullptr;
  return true;
}

void SimplifiedTwoViewGlobalMotion::ForwardWarpRows(int inBand) {
  const int64_t n = mBandCount, height = mHeight;
  const int first = int(height * inBand / n), end = int(height * (inBand + 1) / n);
  const bool rgb = mWarpSource->GetFormat() == PixelFormat_RGB;
  for (int y = first; y < end; ++y) {
    uint8_t* row = mPassDestination + int64_t(y) * mPassDestinationStride;
    for (int x = 0; x < mWidth; ++x) {
      double px, py;
      EvaluateModel(mCurrentModel, x, y, px, py);
      if (rgb) {
        uint8_t value[3];
        if (SampleBilinearRGB(value, *mWarpSource, px, py)) {
          row[3 * x] = value[0];
          row[3 * x + 1] = value[1];
          row[3 * x + 2] = value[2];
        }
      } else {
        uint8_t value;
        if (SampleBilinearGrey(value, *mWarpSource, px, py)) row[x] = value;
      }
    }
  }
}

void SimplifiedTwoViewGlobalMotion::SetGridBounds() {
  mGridXs = std::max(mBorder, mRegionX0);
  mGridYs = std::max(mBorder, mRegionY0);
  mGridXe = std::min(mRegionX1, mWidth - mBorder);
  mGridYe = std::min(mRegionY1, mHeight - mBorder);
}

void SimplifiedTwoViewGlobalMotion::GridBandRows(int inBand, int& outFirst, int& outEnd) const {
  const int64_t span = int64_t(mGridYe) - mGridYs, n = mBandCount;
  outFirst = int(mGridYs + span * inBand / n);
  outEnd = int(mGridYs + span * (inBand + 1) / n);
  // An empty region: no rows at all (the band bounds of a negative span run backwards).
  if (mGridXe <= mGridXs || span <= 0) outEnd = outFirst;
}

int64_t SimplifiedTwoViewGlobalMotion::GridSamples() const {
  if (mGridXe <= mGridXs || mGridYe <= mGridYs || mStep < 1) return 0;
  return int64_t((mGridXe - mGridXs + mStep - 1) / mStep) * int64_t((mGridYe - mGridYs + mStep - 1) / mStep);
}

void SimplifiedTwoViewGlobalMotion::RunPass(void (SimplifiedTwoViewGlobalMotion::*inRows)(int), int64_t inWork) {
  mPassRows = inRows;
  mNextBand.store(0, std::memory_order_relaxed);
  RunJobOnPool(*this, &SimplifiedTwoViewGlobalMotion::PassRoutine, nullptr, inWork);
}

void SimplifiedTwoViewGlobalMotion::PassRoutine(int /*inWorker*/) {
  // Bands are claimed one at a time, so a pass granted fewer workers than bands still runs all.
  for (int band = mNextBand.fetch_add(1, std::memory_order_relaxed); band < mBandCount;
       band = mNextBand.fetch_add(1, std::memory_order_relaxed))
    (this->*mPassRows)(band);
}

}  // namespace vek::gfx
