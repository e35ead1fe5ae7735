// The colour rebalance filter for 3- and 4-byte blue-green-red frames with an 8-bit matte: decayed
// per-channel histories of the foreground (matte above the threshold) and of the replacement
// background give each channel a tone curve that moves the foreground's dark point, bright point
// and mean towards the background's.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/output/filters/ColourRebalanceFilter.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

template <class P, class M, class B>
class ColourRebalanceFilterImpl final : public ColourRebalanceFilter {
public:
  static constexpr uint8_t kDefaultThreshold = 115;
  // Analysis flags.
  static constexpr unsigned kFull = 1;
  static constexpr unsigned kRestartBackground = 2;
  static constexpr unsigned kKeepBackground = 4;
  static constexpr unsigned kGrid = 8;
  static constexpr unsigned kRestartForeground = 16;
  static constexpr unsigned kNoLimit = 32;
  static constexpr unsigned kClamp = 64;

  void SetMaskThreshold(uint8_t inThreshold) override { mMaskThreshold = inThreshold; }
  bool Analyse(Image& ioImage, const Image& inMask, const Image& inBackground, float inStrength, float inChannelMix,
               unsigned inFlags) override;
  bool Apply(Image& ioImage, const Image& inMask) override;
  bool GetCurves(Image& outCurves) override;

  // Worker routines: each takes rows from the shared counters until none are left.
  void GatherRows(int inWorker);
  void ApplyRows(int inWorker);

private:
  static constexpr int kGatherers = 4;

  void Merge(float (&ioHistory)[256][3], const uint32_t (&inWorkers)[kGatherers][256][3], int inCount,
             bool inRestart);
  void BuildCurves(float inStrength, float inChannelMix, unsigned inFlags, float inForegroundTotal,
                   float inBackgroundTotal);

  uint8_t mMaskThreshold = kDefaultThreshold;
  std::atomic<int32_t> mForegroundRow{0};
  std::atomic<int32_t> mBackgroundRow{0};
  ImageView<P> mImage;
  ImageView<M> mMask;
  ImageView<B> mBackground;
  uint32_t mWorkerForeground[kGatherers][256][3] = {};
  uint32_t mWorkerBackground[kGatherers][256][3] = {};
  float mForegroundHistory[256][3] = {};
  float mBackgroundHistory[256][3] = {};
  uint32_t mAnalysisCount = 0;
  uint8_t mFullSampling = 0;
  uint8_t mGridSampling = 0;
  uint8_t mCurves[256][3] = {};
  uint8_t mCurvesValid = 0;
};

extern template class ColourRebalanceFilterImpl<vekBGR, vekA, vekBGR>;
extern template class ColourRebalanceFilterImpl<vekBGRA, vekA, vekBGRA>;

}  // namespace vek::gfx
