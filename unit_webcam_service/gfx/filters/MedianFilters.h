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

// The five-tap filter as a job on the worker pool; constructing it runs the whole filter, rows
// first, then (after every worker has finished its rows) columns. T = unsigned char, short,
// unsigned short or float; the image is at least 5 x 5.
template <class T>
class TMedianFilter5p5 {
public:
  explicit TMedianFilter5p5(Image& ioImage);
  // False when the scratch could not be had (the image is then untouched).
  bool IsDone() const { return mDone; }

  // The row pass into the scratch, then the column pass back: two jobs, so that no routine waits
  // for another between them.
  void ProcessRows(int inWorkerIndex);
  void ProcessColumns(int inWorkerIndex);

private:
  // A first-pixel pointer and the layout it is read with.
  struct View {
    uint8_t* mPixels = nullptr;
    ImageDescriptor mDescriptor;
    T* Row(int32_t inY) const { return reinterpret_cast<T*>(mPixels + int64_t(inY) * mDescriptor.mStride); }
  };

  Image mScratch;
  View mImageView;
  View mScratchView;
  std::atomic<int32_t> mNextRow{0};
  std::atomic<int32_t> mNextColumn{0};  // bands of columns, see the column pass
  bool mDone = false;
};

}  // namespace vek::gfx
