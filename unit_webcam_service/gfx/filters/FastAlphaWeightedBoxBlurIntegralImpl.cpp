// The weighted blur: every pixel weighted by 255 minus its weight value, window sums from integral
// tables per band, windows widened where they hold too little weight, and a fractional radius
// blended in from the next radius.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace vek::gfx {

namespace {

// U: the cell type; 32-bit cells wrap, which four-cell window sums survive while a window's true
// sums stay below 2^32 (maxRadius up to 128 for 8-bit pixels), so larger radii and 32-bit pixels
// use 64-bit cells.
template <class T, int N, class U>
class FastAlphaWeightedBoxBlurIntegralImpl {
public:
  using Pixel = GenericPixel<T, N>;
  static constexpr int kCell = N + 1;  // the weight total, then one total per channel

  bool Run(const Image& inSource, const Image& inWeight, int32_t inRadius, int32_t inFraction, int32_t inMaxRadius,
           int32_t inMinimumWeight, bool inFresh, Image& ioOutput) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    if (mWidth <= 0 || mHeight <= 0) return true;
    mRadius = inRadius;
    mFraction = inFraction;
    mMaxRadius = inMaxRadius;
    mGrowSteps = inMaxRadius - inRadius;
    const int64_t full = int64_t(255) * (2 * int64_t(inRadius) + 1) * (2 * int64_t(inRadius) + 1);
    mMinimumWeight = static_cast<U>(std::clamp<int64_t>(inMinimumWeight, 1, full));
    mBandCounter.store(0);
    MakeBlurWindowsInto(mColumns, mWidth, inRadius);
    MakeBlurWindowsInto(mRows, mHeight, inRadius);
    MakeBlurWindowsInto(mWideColumns, mWidth, inRadius + 1);
    MakeBlurWindowsInto(mWideRows, mHeight, inRadius + 1);
    const Image* source = &inSource;
    if (inSource.GetPixels() == ioOutput.GetPixels()) {
      // Every pixel of the copy is written below.
      if (!AllocateOwn(mCopy, inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat())) return false;
      const size_t rowBytes = size_t(mWidth) * sizeof(Pixel);
      for (int32_t y = 0; y < mHeight; ++y) std::memcpy(mCopy.GetWritableRow(y), inSource.GetRow(y), rowBytes);
      source = &mCopy;
    }
    mSource = ImageView<Pixel>(*source);
    mWeight = ImageView<PixelBytes<1>>(inWeight);
    mOutput = ImageView<Pixel>::Writable(ioOutput);
    if (inFresh) {
      // New pixel data has no value to keep: pixels no window reaches take the source's, as they
      // do in place.
      for (int32_t y = 0; y < mHeight; ++y) std::memcpy(mOutput.GetRow(y), mSource.GetRow(y), sizeof(Pixel) * size_t(mWidth));
    }
    mBandRows = std::max(2 * inRadius, 4);
    const int64_t tableRows = std::min<int64_t>(2 * int64_t(inMaxRadius) + mBandRows + 1, int64_t(mHeight) + 1);
    if (!mScratch.Allocate(size_t(tableRows * (int64_t(mWidth) + 1) * kCell))) return false;
    // Tables of N + 1 sums and a division per channel: dozens of light pixels' work.
    RunJobOnPool(*this, &FastAlphaWeightedBoxBlurIntegralImpl::Bands, nullptr, 64 * int64_t(mWidth) * mHeight);
    return true;
  }

  // Sums of the window [ylo, yhi) x [xlo, xhi), rows counted in the image.
  void WindowSums(const U* inTable, int32_t inFirstRow, int32_t inYLo, int32_t inYHi, int32_t inXLo, int32_t inXHi,
                  U* outSums) const {
    const int64_t stride = (int64_t(mWidth) + 1) * kCell;
    const U* top = inTable + (inYLo - inFirstRow) * stride;
    const U* bottom = inTable + (inYHi - inFirstRow) * stride;
    for (int k = 0; k < kCell; ++k) {
      outSums[k] = U(U(bottom[inXHi * kCell + k] - top[inXHi * kCell + k]) - U(bottom[inXLo * kCell + k] - top[inXLo * kCell + k]));
    }
  }

  void Store(Pixel& ioPixel, const U* inSums) const {
    for (int c = 0; c < N; ++c) ioPixel.mChannel[c] = static_cast<T>(inSums[c + 1] / inSums[0]);
  }

  void Bands(int inRoutine) {
    std::vector<U>& table = mScratch.For(inRoutine);
    const int64_t stride = (int64_t(mWidth) + 1) * kCell;
    U sums[kCell];
    for (;;) {
      const int64_t first = int64_t(mBandCounter.fetch_add(1)) * mBandRows;
      if (first >= mHeight) return;
      const int32_t f = int32_t(first);
      const int32_t g = int32_t(std::min<int64_t>(first + mBandRows, mHeight));
      const int32_t l = std::max(f - mMaxRadius, 0);
      const int32_t e = int32_t(std::min<int64_t>(int64_t(g) + mMaxRadius, mHeight));
      std::fill(table.begin(), table.begin() + stride, U(0));
      for (int32_t k = 1; k <= e - l; ++k) {
        const Pixel* in = reinterpret_cast<const Pixel*>(mSource.GetRow(l + k - 1));
        const uint8_t* weights = mWeight.GetRow(l + k - 1);
        U* cells = &table[size_t(k * stride)];
        const U* above = cells - stride;
        U running[kCell] = {};
        for (int c = 0; c < kCell; ++c) cells[c] = 0;
        for (int32_t x = 0; x < mWidth; ++x) {
          const U t = U(255 - weights[x]);
          running[0] += t;
          for (int c = 0; c < N; ++c) running[c + 1] += t * U(in[x].mChannel[c]);
          for (int c = 0; c < kCell; ++c) cells[(x + 1) * kCell + c] = above[(x + 1) * kCell + c] + running[c];
        }
      }
      for (int32_t y = f; y < g; ++y) {
        Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y));
        const uint8_t* weights = mWeight.GetRow(y);
        const BlurWindow& rows = mRows[size_t(y)];
        for (int32_t x = 0; x < mWidth; ++x) {
          bool done = false;
          if (mRadius > 0) {
            const BlurWindow& columns = mColumns[size_t(x)];
            WindowSums(table.data(), l, rows.mLo, rows.mHi, columns.mLo, columns.mHi, sums);
            if (sums[0] >= mMinimumWeight) {
              Store(out[x], sums);
              done = true;
            }
          } else if (U(255 - weights[x]) >= mMinimumWeight) {
            out[x] = reinterpret_cast<const Pixel*>(mSource.GetRow(y))[x];
            done = true;
          }
          if (done) continue;
          int32_t ylo = mWideRows[size_t(y)].mLo, yhi = mWideRows[size_t(y)].mHi;
          int32_t xlo = mWideColumns[size_t(x)].mLo, xhi = mWideColumns[size_t(x)].mHi;
          for (int32_t step = 0; step < mGrowSteps; ++step) {
            WindowSums(table.data(), l, ylo, yhi, xlo, xhi, sums);
            if (sums[0] >= mMinimumWeight) {
              Store(out[x], sums);
              break;
            }
            ylo = std::max(ylo - 1, 0);
            yhi = std::min(yhi + 1, mHeight);
            xlo = std::max(xlo - 1, 0);
            xhi = std::min(xhi + 1, mWidth);
          }
        }
        if (mFraction > 0) {
          const BlurWindow& wideRows = mWideRows[size_t(y)];
          for (int32_t x = 0; x < mWidth; ++x) {
            const BlurWindow& wideColumns = mWideColumns[size_t(x)];
            WindowSums(table.data(), l, wideRows.mLo, wideRows.mHi, wideColumns.mLo, wideColumns.mHi, sums);
            if (sums[0] < mMinimumWeight) continue;
            for (int c = 0; c < N; ++c) {
              const int64_t v = int64_t(sums[c + 1] / sums[0]);
              const int64_t now = out[x].mChannel[c];
              const int64_t moved = (v - now) * mFraction;
              out[x].mChannel[c] = static_cast<T>(now + (moved >= 0 ? moved / 256 : -((-moved + 255) / 256)));
            }
          }
        }
      }
    }
  }

private:
  std::atomic<int32_t> mBandCounter{0};
  Image mCopy;
  ImageView<Pixel> mSource;
  ImageView<PixelBytes<1>> mWeight;
  ImageView<Pixel> mOutput;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRadius = 0;
  int32_t mMaxRadius = 0;
  int32_t mFraction = 0;
  int32_t mGrowSteps = 0;
  int32_t mBandRows = 4;
  std::vector<BlurWindow> mColumns;
  std::vector<BlurWindow> mRows;
  std::vector<BlurWindow> mWideColumns;
  std::vector<BlurWindow> mWideRows;
  U mMinimumWeight = 1;
  WorkerScratch<U> mScratch;
};

template <class T, int N>
bool Blur(const Image& inSource, const Image& inWeight, int32_t inRadius, int32_t inFraction, int32_t inMaxRadius,
          int32_t inMinimumWeight, bool inFresh, Image& ioOutput) {
  // One job per calling thread and cell type, run again for every picture: its windows, copy and
  // tables keep their capacity between frames.
  if (sizeof(T) == 1 && inMaxRadius <= 128) {
    thread_local FastAlphaWeightedBoxBlurIntegralImpl<T, N, uint32_t> job;
    return job.Run(inSource, inWeight, inRadius, inFraction, inMaxRadius, inMinimumWeight, inFresh, ioOutput);
  }
  thread_local FastAlphaWeightedBoxBlurIntegralImpl<T, N, uint64_t> job;
  return job.Run(inSource, inWeight, inRadius, inFraction, inMaxRadius, inMinimumWeight, inFresh, ioOutput);
}

}  // namespace

bool AlphaWeightedBoxBlur(const Image& inSource, const Image& inWeight, double inRadius, int32_t inMaxRadius,
                          int32_t inMinimumWeight, Image& ioOutput) {
  if (!(inRadius >= 0.0) || inRadius > 1e6) return false;
  const bool fresh = ioOutput.Allocate(inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
  if (!inWeight.GetDescriptor().Matches(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_UInt8)) return false;
  const int32_t r = static_cast<int32_t>(inRadius);
  const int32_t fraction = static_cast<int32_t>(std::floor((inRadius - r) * 256.0));
  const int32_t maxRadius = std::max(inMaxRadius, r + 1);
  switch (inSource.GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return Blur<uint8_t, 4>(inSource, inWeight, r, fraction, maxRadius, inMinimumWeight, fresh, ioOutput);
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV:
      return Blur<uint8_t, 3>(inSource, inWeight, r, fraction, maxRadius, inMinimumWeight, fresh, ioOutput);
    case PixelFormat_UInt8:
      return Blur<uint8_t, 1>(inSource, inWeight, r, fraction, maxRadius, inMinimumWeight, fresh, ioOutput);
    case PixelFormat_Int32:
      return Blur<int32_t, 1>(inSource, inWeight, r, fraction, maxRadius, inMinimumWeight, fresh, ioOutput);
    default:
      return false;
  }
}

}  // namespace vek::gfx
