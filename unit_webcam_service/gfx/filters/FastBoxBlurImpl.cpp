// Radius 2 and more, every format but UInt8: running sums along rows, then along columns, with
// replicated borders; each pass truncates.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/BoxBlurRowKernels.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

// 8-bit pixels of N channels in bands of rows, each band on its own: every row is averaged along
// once into a ring of the rows the band's column windows cover, and the column sums step down the
// band. Nothing is allocated once a thread has blurred an image of the size.
template <int N>
class BandBoxBlur8 {
public:
  bool Run(const Image& inSource, int32_t inRadius, Image& ioOutput) {
    mWidth = int32_t(inSource.GetWidth());
    mHeight = int32_t(inSource.GetHeight());
    mRadius = inRadius;
    if (mWidth <= 0 || mHeight <= 0) return true;
    mDivisor = Divisor(2 * inRadius + 1);
    mSource = ImageView<GenericPixel<uint8_t, N>>(inSource);
    mOutput = ImageView<GenericPixel<uint8_t, N>>::Writable(ioOutput);
    // A band would read rows another band has written already when the blur is in place. Every
    // band averages the 2r rows above it again, so a band shorter than four windows spends more on
    // them than a worker saves; a small picture costs less here than the hand-over (a pixel costs
    // about three light ones).
    const bool inPlace = mSource.GetRow(0) == mOutput.GetRow(0);
    const int32_t longBands = mHeight / (4 * (2 * inRadius + 1));
    const int workers =
        inPlace || longBands < 2 || 3 * int64_t(mWidth) * mHeight < kMinPooledPixels ? 0 : WorkerPool::Acquire();
    if (workers >= 2) {
      mBands = std::min(workers, longBands);
      WorkerPool::Run(NewMemberCallback1Arg(this, &BandBoxBlur8::Bands), true);
    } else {
      if (workers > 0) WorkerPool::Release();
      mBands = 1;
      Bands(0);
    }
    return true;
  }

private:
  struct Scratch {
    std::vector<uint8_t> padded, ring;
    std::vector<uint16_t> sums;
  };

  static const BoxDivisor& Divisor(int32_t inTaps) {
    thread_local BoxDivisor divisor;
    if (divisor.mTaps != inTaps || (divisor.mMultiplier == 0 && inTaps * 255 <= 0xFFFF)) divisor = BoxDivisor::Make(inTaps);
    return divisor;
  }

  void Bands(int) {
    thread_local Scratch scratch;
    const size_t rowBytes = size_t(mWidth) * N;
    const size_t ringRows = 2 * size_t(mRadius) + 2;
    if (scratch.padded.size() < rowBytes + (2 * size_t(mRadius) + 1) * N + 32)
      scratch.padded.resize(rowBytes + (2 * size_t(mRadius) + 1) * N + 32);
    if (scratch.ring.size() < ringRows * rowBytes) scratch.ring.resize(ringRows * rowBytes);
    if (scratch.sums.size() < rowBytes + 16) scratch.sums.resize(rowBytes + 16);
    ForEachClaimedRow(mNextBand, mBands, 1, [&](int32_t band) {
      const int32_t first = int32_t(int64_t(mHeight) * band / mBands);
      const int32_t last = int32_t(int64_t(mHeight) * (band + 1) / mBands);
      Band(scratch, first, last);
    });
  }

  void Band(Scratch& ioScratch, int32_t inFirst, int32_t inLast) {
    const int32_t r = mRadius;
    const int32_t rowBytes = mWidth * N;
    const size_t ringRows = 2 * size_t(r) + 2;
    int32_t averaged = std::max(inFirst - r, 0);  // the next source row to average along
    // The row averaged along, computed in order when first asked for.
    auto row = [&](int32_t inT) -> const uint8_t* {
      const int32_t y = std::clamp(inT, 0, mHeight - 1);
      for (; averaged <= y; ++averaged) {
        const uint8_t* in = mSource.GetRow(averaged);
        uint8_t* padded = ioScratch.padded.data();
        for (int32_t i = 0; i < r; ++i) std::memcpy(padded + size_t(i) * N, in, N);
        std::memcpy(padded + size_t(r) * N, in, size_t(rowBytes));
        for (int32_t i = 0; i <= r; ++i) std::memcpy(padded + size_t(rowBytes) + size_t(r + i) * N, in + rowBytes - N, N);
        BoxRow(padded, N, mDivisor, rowBytes, ioScratch.ring.data() + size_t(averaged) % ringRows * size_t(rowBytes));
      }
      return ioScratch.ring.data() + size_t(y) % ringRows * size_t(rowBytes);
    };
    uint16_t* sums = ioScratch.sums.data();
    std::memset(sums, 0, size_t(rowBytes) * sizeof(uint16_t));
    for (int32_t t = inFirst - r; t <= inFirst + r; ++t) {
      const uint8_t* line = row(t);
      for (int32_t i = 0; i < rowBytes; ++i) sums[i] = uint16_t(sums[i] + line[i]);
    }
    for (int32_t y = inFirst; y < inLast; ++y) {
      const uint8_t* entering = row(y + r + 1);
      const uint8_t* leaving = row(y - r);
      BoxColumnStep(entering, leaving, sums, mDivisor, rowBytes, mOutput.GetRow(y));
    }
  }

  std::atomic<int32_t> mNextBand{0};
  int32_t mBands = 1;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRadius = 0;
  BoxDivisor mDivisor;
  ImageView<GenericPixel<uint8_t, N>> mSource;
  ImageView<GenericPixel<uint8_t, N>> mOutput;
};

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
    const int64_t pixels = 4 * int64_t(mWidth) * mHeight;  // scalar sums: four light pixels' work
    RunJobOnPool(*this, &FastBoxBlurImpl::RowPass, nullptr, pixels);
    RunJobOnPool(*this, &FastBoxBlurImpl::ColumnPass, nullptr, pixels);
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
    const int32_t step = RowsPerClaim(mWidth);
    ForEachClaimedRow(mRows, mHeight, step, [&](int32_t y) {
      const Pixel* in = reinterpret_cast<const Pixel*>(mSource.GetRow(y));
      Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y));
      Average(buffer, mWidth, [&](int32_t i) { return in[i]; }, [&](int32_t x, const Pixel& p) { out[x] = p; });
    });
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
  // 8-bit sums of a window must fit 16 bits for the banded form.
  if constexpr (sizeof(T) == 1) {
    if (255 * (2 * int64_t(inRadius) + 1) <= 0xFFFF) {
      BandBoxBlur8<N> job;
      return job.Run(inSource, inRadius, ioOutput);
    }
  }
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
