// Radius 2 and more, every format but UInt8: running sums along rows, then along columns, with
// replicated borders; each pass truncates.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <atomic>
#include <type_traits>

namespace vek::gfx {

namespace {

template <class T, int N>
class FastBoxBlurImpl {
public:
  using Pixel = GenericPixel<T, N>;
  using Sum = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

  bool Run(const Image& inSource, int32_t inRadius, Image& ioOutput) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    mRadius = inRadius;
    if (mWidth <= 0 || mHeight <= 0) return true;
    const size_t line = static_cast<size_t>(std::max(mWidth, mHeight)) + 2 * static_cast<size_t>(inRadius) + 1;
    if (!mScratch.Allocate(line)) return false;
    if (!mColumnScratch.Allocate((static_cast<size_t>(mHeight) + 2 * static_cast<size_t>(inRadius) + 1) * kGroup)) return false;
    if constexpr (sizeof(T) == 1) {
      const int32_t taps = 2 * inRadius + 1;
      try {
        mTable.resize(static_cast<size_t>(256) * taps);
      } catch (const std::bad_alloc&) {
        return false;
      }
      for (size_t i = 0; i < mTable.size(); ++i) mTable[i] = static_cast<T>(i / static_cast<size_t>(taps));
    }
    mSource = ImageView<Pixel>(inSource);
    mOutput = ImageView<Pixel>::Writable(ioOutput);
    RunJobOnPool(*this, &FastBoxBlurImpl::RowPass);
    RunJobOnPool(*this, &FastBoxBlurImpl::ColumnPass);
    return true;
  }

  // 8-bit sums index the division table; 32-bit values are divided for real.
  T Divide(Sum inSum) const {
    if constexpr (sizeof(T) == 1) {
      return mTable[static_cast<size_t>(inSum)];
    } else {
      return static_cast<T>(FloorDivide<Sum>(inSum, 2 * Sum(mRadius) + 1));
    }
  }

  // Averages count values read with inRead and written with inWrite, the line replicated at both ends.
  template <class Read, class Write>
  void Average(std::vector<Pixel>& ioBuffer, int32_t inCount, Read inRead, Write inWrite) {
    const int32_t r = mRadius;
    for (int32_t i = 0; i < inCount; ++i) ioBuffer[static_cast<size_t>(r + i)] = inRead(i);
    for (int32_t i = 0; i < r; ++i) ioBuffer[static_cast<size_t>(i)] = ioBuffer[static_cast<size_t>(r)];
    for (int32_t i = r + inCount; i <= inCount + 2 * r; ++i) ioBuffer[static_cast<size_t>(i)] = ioBuffer[static_cast<size_t>(i - 1)];
    Sum sum[N] = {};
    for (int32_t i = 0; i <= 2 * r; ++i) {
      for (int c = 0; c < N; ++c) sum[c] += ioBuffer[static_cast<size_t>(i)].mChannel[c];
    }
    for (int32_t x = 0; x < inCount; ++x) {
      Pixel result;
      for (int c = 0; c < N; ++c) {
        result.mChannel[c] = Divide(sum[c]);
        sum[c] += Sum(ioBuffer[static_cast<size_t>(x + 2 * r + 1)].mChannel[c]) - ioBuffer[static_cast<size_t>(x)].mChannel[c];
      }
      inWrite(x, result);
    }
  }

  void RowPass(int inRoutine) {
    std::vector<Pixel>& buffer = mScratch.For(inRoutine);
    for (;;) {
      const int32_t y = mRows.fetch_add(1);
      if (y >= mHeight) return;
      const Pixel* in = reinterpret_cast<const Pixel*>(mSource.GetRow(y));
      Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y));
      Average(buffer, mWidth, [&](int32_t i) { return in[i]; }, [&](int32_t x, const Pixel& p) { out[x] = p; });
    }
  }

  // Columns go in groups of kGroup neighbours read row by row (a column alone walks the image one
  // stride per pixel); each column's sums are the same as on its own.
  void ColumnPass(int inRoutine) {
    std::vector<Pixel>& buffer = mColumnScratch.For(inRoutine);
    const int32_t r = mRadius;
    for (;;) {
      const int64_t first = int64_t(mColumns.fetch_add(1)) * kGroup;
      if (first >= mWidth) return;
      const int32_t x0 = static_cast<int32_t>(first);
      const int32_t count = std::min<int32_t>(kGroup, mWidth - x0);
      auto line = [&](int32_t i) { return &buffer[static_cast<size_t>(i) * kGroup]; };
      for (int32_t y = 0; y < mHeight; ++y) {
        const Pixel* in = reinterpret_cast<const Pixel*>(mOutput.GetRow(y)) + x0;
        std::copy(in, in + count, line(r + y));
      }
      for (int32_t i = 0; i < r; ++i) std::copy(line(r), line(r) + count, line(i));
      for (int32_t i = r + mHeight; i <= mHeight + 2 * r; ++i) std::copy(line(i - 1), line(i - 1) + count, line(i));
      Sum sum[kGroup][N] = {};
      for (int32_t i = 0; i <= 2 * r; ++i) {
        const Pixel* p = line(i);
        for (int32_t k = 0; k < count; ++k) {
          for (int c = 0; c < N; ++c) sum[k][c] += p[k].mChannel[c];
        }
      }
      for (int32_t y = 0; y < mHeight; ++y) {
        Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y)) + x0;
        const Pixel* leaving = line(y);
        const Pixel* entering = line(y + 2 * r + 1);
        for (int32_t k = 0; k < count; ++k) {
          for (int c = 0; c < N; ++c) {
            out[k].mChannel[c] = Divide(sum[k][c]);
            sum[k][c] += Sum(entering[k].mChannel[c]) - leaving[k].mChannel[c];
          }
        }
      }
    }
  }

private:
  std::atomic<int32_t> mRows{0};
  std::atomic<int32_t> mColumns{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRadius = 0;
  ImageView<Pixel> mSource;
  ImageView<Pixel> mOutput;
  static constexpr int32_t kGroup = 16;
  std::vector<T> mTable;
  WorkerScratch<Pixel> mScratch;
  WorkerScratch<Pixel> mColumnScratch;
};

template <class T, int N>
bool Blur(const Image& inSource, int32_t inRadius, Image& ioOutput) {
  FastBoxBlurImpl<T, N> job;
  return job.Run(inSource, inRadius, ioOutput);
}

}  // namespace

bool RunFastBoxBlur(const Image& inSource, int32_t inRadius, Image& ioOutput) {
  switch (inSource.GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return Blur<uint8_t, 4>(inSource, inRadius, ioOutput);
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV:
      return Blur<uint8_t, 3>(inSource, inRadius, ioOutput);
    case PixelFormat_Int32:
      return Blur<int32_t, 1>(inSource, inRadius, ioOutput);
    default:
      return false;
  }
}

}  // namespace vek::gfx
