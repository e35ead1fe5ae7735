// Radius 0 and 1: one pass over a copy of the source with a one-pixel replicated border.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

template <class T, int N>
class FastBoxBlur1Impl {
public:
  using Pixel = GenericPixel<T, N>;
  // Sums of 8-bit taps stay small; 32-bit values are summed in 64 bits and divided for real.
  using Sum = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

  bool Run(const Image& inSource, Image& ioOutput, bool inCross) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    mCross = inCross;
    if (mWidth <= 0 || mHeight <= 0) return true;
    const int64_t paddedWidth = int64_t(mWidth) + 2;
    // The copy lets the blur write over its source. Kept per calling thread, so a frame's blur
    // reuses the last frame's storage; every element is written below.
    static thread_local std::vector<Pixel> tPadded;
    try {
      tPadded.resize(static_cast<size_t>(paddedWidth * (mHeight + 2)));
    } catch (const std::bad_alloc&) {
      return false;
    }
    mPadded = tPadded.data();
    for (int32_t y = 0; y < mHeight; ++y) {
      const Pixel* row = reinterpret_cast<const Pixel*>(inSource.GetRow(y));
      Pixel* padded = &mPadded[static_cast<size_t>((y + 1) * paddedWidth)];
      padded[0] = row[0];
      std::memcpy(padded + 1, row, sizeof(Pixel) * static_cast<size_t>(mWidth));
      padded[mWidth + 1] = row[mWidth - 1];
    }
    std::memcpy(&mPadded[0], &mPadded[static_cast<size_t>(paddedWidth)], sizeof(Pixel) * paddedWidth);
    std::memcpy(&mPadded[static_cast<size_t>((mHeight + 1) * paddedWidth)], &mPadded[static_cast<size_t>(mHeight * paddedWidth)],
                sizeof(Pixel) * paddedWidth);
    mOutput = ImageView<Pixel>::Writable(ioOutput);
    RunJobOnPool(*this, &FastBoxBlur1Impl::Rows, nullptr, int64_t(mWidth) * mHeight);
    return true;
  }

  void Rows(int) {
    if constexpr (sizeof(T) == 1) {
      if (mCross)
        ByteRows<5>();
      else
        ByteRows<9>();
    } else {
      WideRows();
    }
  }

private:
  // 8-bit rows byte by byte, each byte's neighbours N bytes away, the divisor a constant: loops the
  // compiler turns into vector lanes.
  template <int kTaps>
  void ByteRows() {
    static_assert(sizeof(Pixel) == N);
    const int64_t paddedWidth = int64_t(mWidth) + 2;
    const int32_t bytes = mWidth * N;
    const int32_t step = RowsPerClaim(mWidth);
    ForEachClaimedRow(mRows, mHeight, step, [&](int32_t y) {
      const uint8_t* above = reinterpret_cast<const uint8_t*>(&mPadded[static_cast<size_t>(y * paddedWidth)]);
      const uint8_t* here = above + paddedWidth * N;
      const uint8_t* below = here + paddedWidth * N;
      uint8_t* out = reinterpret_cast<uint8_t*>(mOutput.GetRow(y));
      for (int32_t i = 0; i < bytes; ++i) {
        uint32_t sum = uint32_t(here[i]) + here[i + N] + here[i + 2 * N] + above[i + N] + below[i + N];
        if constexpr (kTaps == 9) sum += uint32_t(above[i]) + above[i + 2 * N] + below[i] + below[i + 2 * N];
        out[i] = uint8_t(sum / kTaps);
      }
    });
  }

  void WideRows() {
    const int64_t paddedWidth = int64_t(mWidth) + 2;
    const Sum taps = mCross ? 5 : 9;
    const int32_t step = RowsPerClaim(mWidth);
    ForEachClaimedRow(mRows, mHeight, step, [&](int32_t y) {
      const Pixel* above = &mPadded[static_cast<size_t>(y * paddedWidth)];
      const Pixel* here = above + paddedWidth;
      const Pixel* below = here + paddedWidth;
      Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y));
      for (int32_t x = 0; x < mWidth; ++x) {
        for (int c = 0; c < N; ++c) {
          Sum sum = Sum(here[x + 1].mChannel[c]) + here[x].mChannel[c] + here[x + 2].mChannel[c] +
                    above[x + 1].mChannel[c] + below[x + 1].mChannel[c];
          if (!mCross) {
            sum += Sum(above[x].mChannel[c]) + above[x + 2].mChannel[c] + below[x].mChannel[c] + below[x + 2].mChannel[c];
          }
          out[x].mChannel[c] = static_cast<T>(FloorDivide<Sum>(sum, taps));
        }
      }
    });
  }

  std::atomic<int32_t> mRows{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  ImageView<Pixel> mOutput;
  Pixel* mPadded = nullptr;
  bool mCross = false;
};

template <class T, int N>
bool Blur(const Image& inSource, Image& ioOutput, bool inCross) {
  FastBoxBlur1Impl<T, N> job;
  return job.Run(inSource, ioOutput, inCross);
}

}  // namespace

bool RunFastBoxBlur1(const Image& inSource, Image& ioOutput, bool inCross) {
  switch (inSource.GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return Blur<uint8_t, 4>(inSource, ioOutput, inCross);
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV:
      return Blur<uint8_t, 3>(inSource, ioOutput, inCross);
    case PixelFormat_UInt8:
      return Blur<uint8_t, 1>(inSource, ioOutput, inCross);
    case PixelFormat_Int32:
      return Blur<int32_t, 1>(inSource, ioOutput, inCross);
    default:
      return false;
  }
}

}  // namespace vek::gfx
