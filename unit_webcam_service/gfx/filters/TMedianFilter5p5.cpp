// The five-tap separable median as one job of bands on the worker pool (MedianFilters.h).
#include "unit_webcam_service/gfx/filters/MedianFilters.h"
#include "unit_webcam_service/gfx/filters/MedianKernels.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

// Rows of a band at least (fewer rows make one band); its scratch stays in the processor's cache.
constexpr int32_t kBandRows = 32;
// The filter costs a fraction of a nanosecond a pixel: below this many pixels the hand-over to the
// workers costs more than they save.
constexpr int64_t kMinPooledPixels5p5 = int64_t(1) << 19;

// Scratch kept per thread and element type between calls, so that a frame allocates nothing.
template <class T>
T* KeptScratch(int inSlot, size_t inCount) {
  thread_local std::vector<T> kept[2];
  std::vector<T>& scratch = kept[inSlot];
  if (scratch.size() < inCount) {
    try {
      scratch.resize(inCount);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return scratch.data();
}

}  // namespace

template <class T>
TMedianFilter5p5<T>::TMedianFilter5p5(Image& ioImage) {
  mWidth = int32_t(ioImage.GetWidth());
  mHeight = int32_t(ioImage.GetHeight());
  mBandCount = std::max(1, mHeight / kBandRows);
  const size_t width = size_t(mWidth);
  // The caller's scratch and the copies come first: without them nothing is touched.
  T* scratch = KeptScratch<T>(0, size_t(ScratchRows()) * width);
  mCopies = mBandCount > 1 ? KeptScratch<T>(1, size_t(mBandCount - 1) * 4 * width) : nullptr;
  if (scratch == nullptr || (mBandCount > 1 && mCopies == nullptr)) return;
  mPixels = ioImage.GetWritablePixels();
  mStride = ioImage.GetStride();
  if (mPixels == nullptr) return;
  for (int32_t cut = 1; cut < mBandCount; ++cut) {
    const int32_t start = BandStart(cut);
    for (int32_t i = 0; i < 4; ++i)
      std::memcpy(mCopies + (size_t(cut - 1) * 4 + size_t(i)) * width, mPixels + int64_t(start - 2 + i) * mStride,
                  width * sizeof(T));
  }
  const int64_t pixels = int64_t(mWidth) * mHeight;
  RunJobOnPool(*this, &TMedianFilter5p5::ProcessBands, nullptr, pixels < kMinPooledPixels5p5 ? 0 : pixels);
  // Bands that no worker could take (one without scratch takes none) are done here.
  ForEachClaimedRow(mNextBand, mBandCount, 1, [&](int32_t band) { FilterBand(band, scratch); });
  mDone = true;
}

template <class T>
void TMedianFilter5p5<T>::ProcessBands(int) {
  T* scratch = KeptScratch<T>(0, size_t(ScratchRows()) * size_t(mWidth));
  if (scratch == nullptr) return;
  ForEachClaimedRow(mNextBand, mBandCount, 1, [&](int32_t band) { FilterBand(band, scratch); });
}

template <class T>
const T* TMedianFilter5p5<T>::CopiedRow(int32_t inCut, int32_t inY) const {
  return mCopies + (size_t(inCut - 1) * 4 + size_t(inY - (BandStart(inCut) - 2))) * size_t(mWidth);
}

template <class T>
void TMedianFilter5p5<T>::FilterBand(int32_t inBand, T* ioScratch) {
  const int32_t w = mWidth, h = mHeight;
  const int32_t first = BandStart(inBand), end = BandStart(inBand + 1);
  const int32_t top = std::max(0, first - 2), bottom = std::min(h, end + 2);
  auto image = [&](int32_t y) { return reinterpret_cast<T*>(mPixels + int64_t(y) * mStride); };
  auto in = [&](int32_t y) { return ioScratch + size_t(y - top) * size_t(w); };
  // Every row's median along the row first: the band's own rows are read before any is written,
  // the rows beyond its ends come from their copies.
  for (int32_t y = top; y < bottom; ++y) {
    const T* source = y < first ? CopiedRow(inBand, y) : y >= end ? CopiedRow(inBand + 1, y) : image(y);
    median::Line5(source, in(y), w);
  }
  // Then down the columns. The two rows at each end of the image take the taps there are: copies
  // at the ends, three taps next to the top, the last row twice next to the bottom.
  for (int32_t y = first; y < end; ++y) {
    T* out = image(y);
    if (y == 0 || y == h - 1)
      std::copy(in(y), in(y) + w, out);
    else if (y == 1)
      median::Lines3(in(0), in(1), in(2), out, w);
    else if (y == h - 2)
      median::Lines5(in(h - 4), in(h - 3), in(h - 2), in(h - 1), in(h - 1), out, w);
    else
      median::Lines5(in(y - 2), in(y - 1), in(y), in(y + 1), in(y + 2), out, w);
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
