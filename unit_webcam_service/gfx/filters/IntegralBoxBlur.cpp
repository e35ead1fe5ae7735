// UInt8 from radius 2: an integral table per band of 2r rows; windows shrink at the borders and the
// divisor with them.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

class IntegralBoxBlur {
public:
  bool Run(const Image& inSource, int32_t inRadius, Image& ioOutput) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    mRadius = inRadius;
    if (mWidth <= 0 || mHeight <= 0) return true;
    const Image* source = &inSource;
    // The output is made writable before the comparison: when it is the source's own object and
    // its pixels are shared, that gives both a new buffer, and the blur is in place after all.
    const uint8_t* output = ioOutput.GetWritableRow(0);
    if (inSource.GetRow(0) == output) {
      // In place: the bands read rows that others write.
      mCopy = Image(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_UInt8);
      if (!mCopy.IsValid()) return false;
      for (int32_t y = 0; y < mHeight; ++y) std::memcpy(mCopy.GetWritableRow(y), inSource.GetRow(y), static_cast<size_t>(mWidth));
      source = &mCopy;
    }
    mSource = ImageView<GenericPixel<uint8_t, 1>>(*source);
    mOutput = ImageView<GenericPixel<uint8_t, 1>>::Writable(ioOutput);
    mColumnWindows = MakeBlurWindows(mWidth, inRadius);
    mRowWindows = MakeBlurWindows(mHeight, inRadius);
    const int64_t tableRows = std::min<int64_t>(4 * int64_t(inRadius) + 1, int64_t(mHeight) + 1);
    if (!mScratch.Allocate(static_cast<size_t>((int64_t(mWidth) + 1) * tableRows))) return false;
    // A table cell and a division a pixel: about four light pixels' work.
    RunJobOnPool(*this, &IntegralBoxBlur::Bands, nullptr, 4 * int64_t(mWidth) * mHeight);
    return true;
  }

  void Bands(int inRoutine) {
    // Cells wrap as unsigned 32-bit values; a window's four-cell sum is exact while the window's
    // true sum stays below 2^32, which any window inside a real image does.
    std::vector<uint32_t>& table = mScratch.For(inRoutine);
    const int64_t stride = int64_t(mWidth) + 1;
    const int32_t bandRows = 2 * mRadius;
    for (;;) {
      const int32_t band = mBands.fetch_add(1);
      const int64_t first = int64_t(band) * bandRows;
      if (first >= mHeight) return;
      const int32_t f = static_cast<int32_t>(first);
      const int32_t g = static_cast<int32_t>(std::min<int64_t>(first + bandRows, mHeight));
      const int32_t l = std::max(f - mRadius, 0);
      const int32_t e = static_cast<int32_t>(std::min<int64_t>(int64_t(g) + mRadius, mHeight));
      std::fill(table.begin(), table.begin() + stride, 0u);
      for (int32_t k = 1; k <= e - l; ++k) {
        const uint8_t* in = mSource.GetRow(l + k - 1);
        uint32_t* cells = &table[static_cast<size_t>(k * stride)];
        const uint32_t* above = cells - stride;
        uint32_t running = 0;
        cells[0] = 0;
        for (int32_t x = 0; x < mWidth; ++x) {
          running += in[x];
          cells[x + 1] = above[x + 1] + running;
        }
      }
      for (int32_t y = f; y < g; ++y) {
        const BlurWindow& rows = mRowWindows[static_cast<size_t>(y)];
        const uint32_t* top = &table[static_cast<size_t>((rows.mLo - l) * stride)];
        const uint32_t* bottom = &table[static_cast<size_t>((rows.mHi - l) * stride)];
        uint8_t* out = mOutput.GetRow(y);
        for (int32_t x = 0; x < mWidth; ++x) {
          const BlurWindow& columns = mColumnWindows[static_cast<size_t>(x)];
          const uint32_t sum = bottom[columns.mHi] - top[columns.mHi] - bottom[columns.mLo] + top[columns.mLo];
          out[x] = static_cast<uint8_t>(sum / static_cast<uint32_t>(rows.mCount * columns.mCount));
        }
      }
    }
  }

private:
  std::atomic<int32_t> mBands{0};
  Image mCopy;
  ImageView<GenericPixel<uint8_t, 1>> mSource;
  ImageView<GenericPixel<uint8_t, 1>> mOutput;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRadius = 0;
  std::vector<BlurWindow> mColumnWindows;
  std::vector<BlurWindow> mRowWindows;
  WorkerScratch<uint32_t> mScratch;
};

}  // namespace

bool RunIntegralBoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput) {
  if (inSource.GetFormat() != PixelFormat_UInt8) return false;
  IntegralBoxBlur job;
  return job.Run(inSource, inRadius, ioOutput);
}

}  // namespace vek::gfx
