// Separable medians of single-channel images (depth speckle): a median along every row into a
// scratch image, then down every column back into the image. Their entry points are
// Image::MedianFilter3p3 and Image::MedianFilter5p5; these are the bodies behind them.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

// The three-tap filter on the calling thread, T = unsigned char or float (the image's element).
// The image is at least 3 x 3. False, untouched, when no scratch could be had.
template <class T>
bool ApplyMedian3p3(Image& ioImage);

// The five-tap filter as one job on the worker pool; constructing it runs the whole filter. The
// rows are cut into bands that each take their rows' medians along the row into a scratch of their
// own, two rows beyond each end included, and then down the columns back into the image; the
// rows around each cut are copied first, as the band on the other side overwrites them. No band
// waits for another, and every output row is computed alone, so the result does not depend on how
// many workers run. T = unsigned char, short, unsigned short or float; the image is at least 5 x 5.
template <class T>
class TMedianFilter5p5 {
public:
  explicit TMedianFilter5p5(Image& ioImage);
  // False when no scratch could be had (the image is then untouched).
  bool IsDone() const { return mDone; }

  // Claims bands until none is left and filters each.
  void ProcessBands(int inWorkerIndex);

private:
  // Band k covers the rows [h k / n, h (k + 1) / n).
  int32_t BandStart(int32_t inBand) const { return int32_t(int64_t(mHeight) * inBand / mBandCount); }
  // The rows of the widest band with its two rows beyond each end.
  int32_t ScratchRows() const { return (mHeight + mBandCount - 1) / mBandCount + 4; }
  void FilterBand(int32_t inBand, T* ioScratch);
  // The copy of input row inY made before the job, for a row next to the cut at inCut's start.
  const T* CopiedRow(int32_t inCut, int32_t inY) const;

  uint8_t* mPixels = nullptr;
  int64_t mStride = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBandCount = 1;
  T* mCopies = nullptr;  // four rows per cut: the two above it and the two from it on
  std::atomic<int32_t> mNextBand{0};
  bool mDone = false;
};

}  // namespace vek::gfx
