#include "unit_webcam_service/playtime/matte/background/MyBackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/ModelImageCheck.h"

#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vek::gfx {

namespace {

// A tracker's tables are applied from this change figure on (in magnitude).
constexpr double kCodebookToneChangeToRemap = 1.0;
// The models' modes: counter, counter with the alternative rule, probability.
constexpr int kCounterMode = 1;
constexpr int kAlternativeCounterMode = 2;
constexpr int kProbabilityMode = 3;

uint8_t GuideByte(float inGuideLevel) {
  const float opacity = 255.0f - inGuideLevel;
  if (!(opacity > 0.0f)) return 0;
  if (opacity >= 255.0f) return 255;
  return uint8_t(int(opacity));
}

}  // namespace

template <class R>
MyBackgroundInfo<R>::MyBackgroundInfo(int inWidth, int inHeight, int inMode)
    : mWidth(inWidth), mHeight(inHeight), mAlternativeRule(inMode == kAlternativeCounterMode), mMode(inMode) {
  mRecords.Allocate(inWidth, inHeight);
}

template <class R>
bool MyBackgroundInfo<R>::Accepts(const Image& inImage, int inBytesPerPixel) const {
  return AcceptsModelImage(inImage, inBytesPerPixel, mWidth, mHeight);
}

template <class R>
void MyBackgroundInfo<R>::Update(const Image& inCurrent, const Image& inGuide, bool inLearn, bool inSmoothCells,
                                 const HistoTracker* inTracker, int inViewCode, Image& ioMask, Image& outColour,
                                 float inDecayRate) {
  // Everything is checked before anything changes: a refused frame leaves the model, the mask and
  // the colour output as they were.
  if (!IsValid() || !Accepts(inCurrent, 3) || !Accepts(ioMask, 1)) return;
  const bool hasGuide = inGuide.IsValid();
  if (hasGuide && !Accepts(inGuide, 1)) return;

  // The guide is viewed before the mask is made writable: when both are one shared picture the
  // guide keeps reading the pixels as they came in.
  mGuide = hasGuide ? ImageView<vekA>(inGuide) : ImageView<vekA>();
  mCurrent = ImageView<vekBGR>(inCurrent);
  mMask = ImageView<vekA>::Writable(ioMask);
  if (mMask.GetPixels() == nullptr) return;

  mDecayRate = inDecayRate;
  mLearn = inLearn;
  mFresh = false;

  mColourOutput = ImageView<vekBGR>();
  if (inViewCode == 1 || inViewCode == 3) {
    outColour.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
    if (outColour.IsValid()) mColourOutput = ImageView<vekBGR>::Writable(outColour);
  }

  mTables[0] = mTables[1] = mTables[2] = nullptr;
  if (inTracker != nullptr && std::fabs(inTracker->GetChange()) >= kCodebookToneChangeToRemap) {
    mTables[0] = inTracker->GetTable0();
    mTables[1] = inTracker->GetTable1();
    mTables[2] = inTracker->GetTable2();
  }

  mViewCode = inViewCode;
  const int32_t decay = inDecayRate > 0.0f ? BackgroundPass_Decay : 0;
  if (inSmoothCells && std::is_same_v<R, BgCounter>) {
    Sweep(BackgroundPass_Update | decay);
    Sweep(BackgroundPass_Smooth);
    Sweep(BackgroundPass_Output | BackgroundPass_CopyBack);
  } else {
    Sweep(BackgroundPass_Update | BackgroundPass_Output | decay);
  }
  mTables[0] = mTables[1] = mTables[2] = nullptr;
}

template <class R>
void MyBackgroundInfo<R>::Sweep(int32_t inPassFlags) {
  mPassFlags = inPassFlags;
  // A pixel's update matches it against every mode or codeword of its record (about 32 light
  // pixels' work); smoothing, copying back and writing the outputs only stream the records.
  mSweepWork = (inPassFlags & BackgroundPass_Update) ? 32 : 4;
  mRowCounter.store(0);
  RunJobOnPool(*this, &MyBackgroundInfo::ProcessBackgroundRows, nullptr, mSweepWork * mWidth * mHeight);
}

template <class R>
void MyBackgroundInfo<R>::ProcessBackgroundRows(int) {
  const int32_t step = RowsPerClaim(mSweepWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) { ProcessRow(y); });
}

template <>
void MyBackgroundInfo<BgCounter>::ProcessRow(int32_t inY) {
  const BgCounterRow row = mRecords.Row(inY);
  const int32_t width = mWidth;
  if (mPassFlags & BackgroundPass_Decay) CounterDecayRow(row, width, mDecayRate);
  if (mPassFlags & BackgroundPass_Update) {
    if (mTables[0] != nullptr) CounterRemapRow(row, width, mTables);
    CounterMatchRow(row, width, mCurrent.GetRow(inY), mMask.GetRow(inY),
                    mGuide.GetPixels() != nullptr ? mGuide.GetRow(inY) : nullptr, mLearn);
  }
  if (mLearn && (mPassFlags & BackgroundPass_Smooth)) {
    // At the border the row itself stands in for the missing one.
    CounterSmoothRow(inY > 0 ? mRecords.Row(inY - 1) : row, row, inY + 1 < mHeight ? mRecords.Row(inY + 1) : row,
                     width);
  }
  if (mLearn && (mPassFlags & BackgroundPass_CopyBack)) CounterCopyBackRow(row, width);
  if (mPassFlags & BackgroundPass_Output) {
    CounterOutputRow(row, width, mViewCode, mAlternativeRule, mMask.GetRow(inY),
                     mColourOutput.GetPixels() != nullptr ? mColourOutput.GetRow(inY) : nullptr);
  }
}

template <>
void MyBackgroundInfo<BgProb>::ProcessRow(int32_t inY) {
  const BgProbRow row = mRecords.Row(inY);
  const int32_t width = mWidth;
  if (mPassFlags & BackgroundPass_Decay) ProbDecayRow(row, width, mDecayRate);
  if (mPassFlags & BackgroundPass_Update) {
    if (mTables[0] != nullptr) ProbRemapRow(row, width, mTables);
    ProbUpdateRow(row, width, mCurrent.GetRow(inY), mMask.GetRow(inY),
                  mGuide.GetPixels() != nullptr ? mGuide.GetRow(inY) : nullptr, mLearn);
  }
  if (mPassFlags & BackgroundPass_Output) {
    ProbOutputRow(row, width, mViewCode, mMask.GetRow(inY),
                  mColourOutput.GetPixels() != nullptr ? mColourOutput.GetRow(inY) : nullptr);
  }
}

template <>
void MyBackgroundInfo<BgCounter>::Reset() {
  // The counter model keeps what it learned; only the fresh mark is set.
  mFresh = true;
}

template <>
void MyBackgroundInfo<BgProb>::Reset() {
  if (mFresh) return;
  mFresh = true;
  mRecords.ClearModes();
}

template <class R>
void MyBackgroundInfo<R>::GetBackground(Image& outTarget) {
  if (!IsValid()) return;
  outTarget.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGBA);
  if (!outTarget.IsValid()) return;
  mBackgroundOutput = ImageView<vekBGRA>::Writable(outTarget);
  if (mBackgroundOutput.GetPixels() == nullptr) return;
  mRowCounter.store(0);
  // A copy of the first mode's colours: about two light pixels' work.
  RunJobOnPool(*this, &MyBackgroundInfo::FillBackgroundRows, nullptr, 2 * int64_t(mWidth) * mHeight);
  mBackgroundOutput = ImageView<vekBGRA>();
}

template <class R>
void MyBackgroundInfo<R>::FillBackgroundRows(int) {
  const int32_t step = RowsPerClaim(2 * int64_t(mWidth));
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) { FillRow(y); });
}

template <>
void MyBackgroundInfo<BgCounter>::FillRow(int32_t inY) {
  const BgCounterRow row = mRecords.Row(inY);
  uint8_t* out = mBackgroundOutput.GetRow(inY);
  for (int32_t x = 0; x < mWidth; ++x, out += 4) {
    out[0] = row.mColour[0][0][x];
    out[1] = row.mColour[0][1][x];
    out[2] = row.mColour[0][2][x];
    out[3] = GuideByte(row.mGuideLevel[0][x]);
  }
}

template <>
void MyBackgroundInfo<BgProb>::FillRow(int32_t inY) {
  const BgProbRow row = mRecords.Row(inY);
  uint8_t* out = mBackgroundOutput.GetRow(inY);
  for (int32_t x = 0; x < mWidth; ++x, out += 4) {
    const BgProb record = LoadProbRecord(row, x);
    const BgMode& mode = record.mModes[record.Dominant()];
    out[0] = mode.mColour[0];
    out[1] = mode.mColour[1];
    out[2] = mode.mColour[2];
    out[3] = 255;
  }
}

template class MyBackgroundInfo<BgCounter>;
template class MyBackgroundInfo<BgProb>;

std::unique_ptr<BackgroundInfo> CreateBackgroundInfo(int inWidth, int inHeight, int inMode) {
  if (inMode == kCounterMode || inMode == kAlternativeCounterMode) {
    std::unique_ptr<MyBackgroundInfo<BgCounter>> model(
        new (std::nothrow) MyBackgroundInfo<BgCounter>(inWidth, inHeight, inMode));
    if (model && model->IsValid()) return model;
  } else if (inMode == kProbabilityMode) {
    std::unique_ptr<MyBackgroundInfo<BgProb>> model(
        new (std::nothrow) MyBackgroundInfo<BgProb>(inWidth, inHeight, inMode));
    if (model && model->IsValid()) return model;
  }
  return nullptr;
}

}  // namespace vek::gfx
