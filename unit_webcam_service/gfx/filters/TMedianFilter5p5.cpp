// The five-tap separable median as a job on the worker pool. Rows are handed out one at a time;
// columns in bands, each band walked row by row so that whole runs of samples go through the
// network at once. A band is as much one worker's as a single column would be, so the result
// does not depend on how many workers run.
#include "unit_webcam_service/gfx/filters/MedianFilters.h"
#include "unit_webcam_service/gfx/filters/MedianKernels.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>

namespace vek::gfx {

namespace {
constexpr int32_t kColumnBand = 256;
}  // namespace

template <class T>
TMedianFilter5p5<T>::TMedianFilter5p5(Image& ioImage) {
  const uint32_t w = ioImage.GetWidth(), h = ioImage.GetHeight();
  mScratch = Image(w, h, ioImage.GetFormat());
  if (!mScratch.IsValid()) return;
  mScratchView.mPixels = mScratch.GetWritablePixels();
  mScratchView.mDescriptor = mScratch.GetDescriptor();
  if (mScratchView.mPixels == nullptr) return;
  mImageView.mPixels = ioImage.GetWritablePixels();
  mImageView.mDescriptor = ioImage.GetDescriptor();
  if (mImageView.mPixels == nullptr) return;
  const int64_t pixels = int64_t(w) * h;
  RunJobOnPool(*this, &TMedianFilter5p5::ProcessRows, nullptr, pixels);
  RunJobOnPool(*this, &TMedianFilter5p5::ProcessColumns, nullptr, pixels);
  mDone = true;
}

template <class T>
void TMedianFilter5p5<T>::ProcessRows(int) {
  const int32_t w = int32_t(mImageView.mDescriptor.mWidth), h = int32_t(mImageView.mDescriptor.mHeight);
  for (;;) {
    const int32_t y = mNextRow.fetch_add(1);
    if (y >= h) break;
    median::Line5(mImageView.Row(y), mScratchView.Row(y), w);
  }
}

template <class T>
void TMedianFilter5p5<T>::ProcessColumns(int) {
  const int32_t w = int32_t(mImageView.mDescriptor.mWidth), h = int32_t(mImageView.mDescriptor.mHeight);
  for (;;) {
    const int32_t band = mNextColumn.fetch_add(1);
    const int64_t x0 = int64_t(band) * kColumnBand;
    if (x0 >= w) break;
    const int32_t n = int32_t(std::min<int64_t>(kColumnBand, w - x0));
    auto in = [&](int32_t y) { return mScratchView.Row(y) + x0; };
    auto out = [&](int32_t y) { return mImageView.Row(y) + x0; };
    std::copy(in(0), in(0) + n, out(0));
    median::Lines3(in(0), in(1), in(2), out(1), n);
    for (int32_t y = 2; y + 2 < h; ++y) median::Lines5(in(y - 2), in(y - 1), in(y), in(y + 1), in(y + 2), out(y), n);
    median::Lines5(in(h - 4), in(h - 3), in(h - 2), in(h - 1), in(h - 1), out(h - 2), n);
    std::copy(in(h - 1), in(h - 1) + n, out(h - 1));
  }
}

template class TMedianFilter5p5<unsigned char>;
template class TMedianFilter5p5<short>;
template class TMedianFilter5p5<unsigned short>;
template class TMedianFilter5p5<float>;

bool Image::MedianFilter5p5(bool inSigned16) {
  const int32_t format = GetFormat();
  if (format != PixelFormat_UInt8 && format != PixelFormat_UInt16 && format != PixelFormat_Float32) return false;
  if (!IsValid() || GetWidth() < 5 || GetHeight() < 5) return true;
  switch (format) {
    case PixelFormat_UInt8:
      return TMedianFilter5p5<unsigned char>(*this).IsDone();
    case PixelFormat_UInt16:
      return inSigned16 ? TMedianFilter5p5<short>(*this).IsDone() : TMedianFilter5p5<unsigned short>(*this).IsDone();
    default:
      return TMedianFilter5p5<float>(*this).IsDone();
  }
}

}  // namespace vek::gfx
