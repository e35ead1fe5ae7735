// The per-pixel background models: one record R per pixel (BgCounter: four codewords; BgProb: two
// Gaussian modes; both kept as planes) driven by one frame loop of row sweeps on the worker pool. Rows
// are independent within a sweep; the only reads across rows (the guide smoothing) have a sweep of
// their own.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/BgCounter.h"
#include "unit_webcam_service/playtime/matte/background/BgCounterPlanes.h"
#include "unit_webcam_service/playtime/matte/background/BgProb.h"
#include "unit_webcam_service/playtime/matte/background/BgProbPlanes.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace vek::gfx {

// Passes of one row sweep.
enum BackgroundPass : int32_t {
  BackgroundPass_Update = 1,
  BackgroundPass_Smooth = 2,
  BackgroundPass_Output = 4,
  BackgroundPass_CopyBack = 8,
  BackgroundPass_Decay = 16,
};

template <class R>
class MyBackgroundInfo : public BackgroundInfo {
public:
  // Records are left empty when they cannot be allocated (IsValid false).
  MyBackgroundInfo(int inWidth, int inHeight, int inMode);
  MyBackgroundInfo(const MyBackgroundInfo&) = delete;
  MyBackgroundInfo& operator=(const MyBackgroundInfo&) = delete;

  bool IsValid() const { return mRecords.IsValid(); }

  void Reset() override;
  void Update(const Image& inCurrent, const Image& inGuide, bool inLearn, bool inSmoothCells,
              const HistoTracker* inTracker, int inViewCode, Image& ioMask, Image& outColour,
              float inDecayRate) override;
  void Configure(const Variant&) override {}
  void GetBackground(Image& outTarget) override;
  void SetFocusRect(const Rect&) override {}

  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  int GetMode() const { return mMode; }
  bool IsFresh() const { return mFresh; }
  // A record put together from the planes.
  R GetRecord(int inX, int inY) const { return mRecords.Get(inX, inY); }

private:
  void Sweep(int32_t inPassFlags);
  void ProcessBackgroundRows(int inWorker);
  void ProcessRow(int32_t inY);
  void FillBackgroundRows(int inWorker);
  void FillRow(int32_t inY);
  bool Accepts(const Image& inImage, int inBytesPerPixel) const;

  int32_t mWidth;
  int32_t mHeight;
  bool mAlternativeRule;
  std::conditional_t<std::is_same_v<R, BgProb>, BgProbPlanes, BgCounterPlanes> mRecords;
  int32_t mMode;
  bool mFresh = true;
  float mDecayRate = 0.0f;
  int32_t mPassFlags = 0;
  int64_t mSweepWork = 1;  // light pixels' work a pixel of the current sweep
  std::atomic<int32_t> mRowCounter{0};
  int32_t mViewCode = 0;
  bool mLearn = false;
  const uint8_t* mTables[3] = {nullptr, nullptr, nullptr};
  ImageView<vekA> mGuide;
  ImageView<vekBGR> mCurrent;
  ImageView<vekA> mMask;
  ImageView<vekBGR> mColourOutput;
  ImageView<vekBGRA> mBackgroundOutput;
};

// The record kinds differ only in these.
template <>
void MyBackgroundInfo<BgCounter>::ProcessRow(int32_t inY);
template <>
void MyBackgroundInfo<BgProb>::ProcessRow(int32_t inY);
template <>
void MyBackgroundInfo<BgCounter>::FillRow(int32_t inY);
template <>
void MyBackgroundInfo<BgProb>::FillRow(int32_t inY);
template <>
void MyBackgroundInfo<BgCounter>::Reset();
template <>
void MyBackgroundInfo<BgProb>::Reset();

extern template class MyBackgroundInfo<BgCounter>;
extern template class MyBackgroundInfo<BgProb>;

}  // namespace vek::gfx
