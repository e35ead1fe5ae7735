// The depth camera filter's passes, with rows handed out one at a time to the pool's workers.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class DepthCameraFilterImpl : public DepthCameraFilter {
public:
  void FilterDepth(const Image& inDepth, Image& ioOut) override;
  void FilterDepthWithHistory(const Image& inPreviousColour, const Image& inPreviousDepth, const Image& inColour,
                              const Image& inDepth, Image& ioCleaned, Image& ioFilled) override;
  void ThresholdDepth(Image& ioImage, int inThreshold) override;

  // Whether a non-zero depth value goes, given the invalid positions counted around it.
  static bool IsRemoved(int32_t inDepth, int32_t inInvalid) {
    return inInvalid >= 14 || (inDepth >= 208 && inInvalid >= 8) || (inDepth >= 224 && inInvalid >= 4) ||
           (inDepth >= 240 && inInvalid >= 2);
  }

  // The pool's routines: each takes rows from the shared counter until none is left.
  void CountRows(int inWorker);
  void DecideRows(int inWorker);
  void HistoryRows(int inWorker);
  void ThresholdRows(int inWorker);

private:
  void RunPass(void (DepthCameraFilterImpl::*inRoutine)(int));

  std::atomic<int32_t> mNextRow{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  ImageView<vekBGR> mPreviousColour;
  ImageView<vekBGR> mColour;
  ImageView<vekA> mPreviousDepth;
  ImageView<vekA> mDepth;
  ImageView<vekA> mThresholded;
  ImageView<vekA> mCleaned;
  ImageView<vekA> mFilled;
  // Per pixel, the invalid positions among the five of its row centred on it.
  Image mCounts;
  ImageView<vekA> mCountView;
  uint8_t mThreshold = 0;
};

}  // namespace vek::gfx
