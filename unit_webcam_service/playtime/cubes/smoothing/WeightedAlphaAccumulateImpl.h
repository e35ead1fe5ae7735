// Steadies a per-pixel grey estimate (a matte or a depth map) against the previous frame's
// accumulated estimate: where the two agree within 8 levels over a 5 x 5 window the history stays,
// otherwise the new value is blended with the history of the window's pixels whose previous colour
// matches the pixel's colour now. Rows are claimed a few at a time by the pool's workers; a small
// picture runs on the calling thread.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace vek {

// Rewrites inEstimate. The colour images have 3 bytes per pixel, history and estimate 1; all four
// must have the current colour image's size, else nothing happens.
void WeightedAlphaAccumulate(const gfx::Image& inReferenceColour, const gfx::Image& inHistory,
                             const gfx::Image& inCurrentColour, gfx::Image& ioEstimate);

}  // namespace vek

namespace vek::gfx {

class WeightedAlphaAccumulateImpl {
public:
  // Fills the record, runs the pass (on the pool when it is free) and returns when it is done.
  WeightedAlphaAccumulateImpl(const Image& inReferenceColour, const Image& inHistory, const Image& inCurrentColour,
                              Image& ioEstimate);
  WeightedAlphaAccumulateImpl(const WeightedAlphaAccumulateImpl&) = delete;
  WeightedAlphaAccumulateImpl& operator=(const WeightedAlphaAccumulateImpl&) = delete;

  // The worker: claims rows until none is left; the index is not used.
  void ProcessRows(int inWorker);

private:
  // inColumns: each column's window, clipped to the image.
  void ProcessRow(int32_t inY, const std::vector<std::pair<int32_t, int32_t>>& inColumns);

  struct Rows {
    const uint8_t* mFirst = nullptr;
    int64_t mStride = 0;
    const uint8_t* operator[](int64_t inY) const { return mFirst + inY * mStride; }
  };

  std::atomic<int32_t> mRowCounter{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Rows mReferenceColour;
  Rows mHistory;
  Rows mCurrentColour;
  Rows mEstimate;  // written through: each worker only its own rows
  Image mHistoryCopy;  // the history, when the caller passed the estimate's own pixels
  int32_t mColourWeights[768];
};

}  // namespace vek::gfx
