// The masked blur: a running-sum box along rows then columns that leaves out pixels whose mask is
// above 128 (and pixels of all-zero channels) and writes only pixels whose mask is below 128.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

template <class T, int N>
class FastAlphaBoxBlurImpl {
public:
  using Pixel = GenericPixel<T, N>;
  using Sum = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

  bool Run(const Image& inSource, const Image& inMask, int32_t inRadius, bool inFresh, Image& ioOutput) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    mRadius = inRadius;
    if (mWidth <= 0 || mHeight <= 0) return true;
    const size_t line = static_cast<size_t>(std::max(mWidth, mHeight)) + 2 * static_cast<size_t>(inRadius) + 1;
    if (!mScratch.Allocate(line)) return false;
    mSource = ImageView<Pixel>(inSource);
    mMask = ImageView<PixelBytes<1>>(inMask);
    mOutput = ImageView<Pixel>::Writable(ioOutput);
    if (inFresh) {
      // New pixel data has no value to keep: pixels the blur leaves alone take the source's, as
      // they do in place.
      for (int32_t y = 0; y < mHeight; ++y) std::memcpy(mOutput.GetRow(y), mSource.GetRow(y), sizeof(Pixel) * size_t(mWidth));
    }
    const int64_t pixels = 32 * int64_t(mWidth) * mHeight;  // a division per channel and pixel
    RunJobOnPool(*this, &FastAlphaBoxBlurImpl::RowPass, nullptr, pixels);
    RunJobOnPool(*this, &FastAlphaBoxBlurImpl::ColumnPass, nullptr, pixels);
    return true;
  }

  static bool Counts(const Pixel& inPixel) {
    for (int c = 0; c < N; ++c) {
      if (inPixel.mChannel[c] != 0) return true;
    }
    return false;
  }

  template <class Read, class MaskAt, class Write>
  void Average(std::vector<Pixel>& ioBuffer, int32_t inCount, Read inRead, MaskAt inMaskAt, Write inWrite) {
    const int32_t r = mRadius;
    for (int32_t i = 0; i < inCount; ++i) {
      Pixel pixel = inRead(i);
      if (inMaskAt(i) > 128) pixel = Pixel{};
      ioBuffer[size_t(r + i)] = pixel;
    }
    for (int32_t i = 0; i < r; ++i) ioBuffer[size_t(i)] = ioBuffer[size_t(r)];
    for (int32_t i = r + inCount; i <= inCount + 2 * r; ++i) ioBuffer[size_t(i)] = ioBuffer[size_t(i - 1)];
    Sum sum[N] = {};
    Sum n = 0;
    for (int32_t i = 0; i <= 2 * r; ++i) {
      for (int c = 0; c < N; ++c) sum[c] += ioBuffer[size_t(i)].mChannel[c];
      n += Counts(ioBuffer[size_t(i)]) ? 1 : 0;
    }
    for (int32_t x = 0; x < inCount; ++x) {
      if (n > 0 && inMaskAt(x) < 128) {
        Pixel result;
        for (int c = 0; c < N; ++c) result.mChannel[c] = static_cast<T>(sum[c] / n);
        inWrite(x, result);
      }
      const Pixel& leaving = ioBuffer[size_t(x)];
      const Pixel& entering = ioBuffer[size_t(x + 2 * r + 1)];
      for (int c = 0; c < N; ++c) sum[c] += Sum(entering.mChannel[c]) - leaving.mChannel[c];
      n += (Counts(entering) ? 1 : 0) - (Counts(leaving) ? 1 : 0);
    }
  }

  void RowPass(int inRoutine) {
    std::vector<Pixel>& buffer = mScratch.For(inRoutine);
    const int32_t step = RowsPerClaim(mWidth);
    ForEachClaimedRow(mRows, mHeight, step, [&](int32_t y) {
      const Pixel* in = reinterpret_cast<const Pixel*>(mSource.GetRow(y));
      const uint8_t* mask = mMask.GetRow(y);
      Pixel* out = reinterpret_cast<Pixel*>(mOutput.GetRow(y));
      Average(
          buffer, mWidth, [&](int32_t i) { return in[i]; }, [&](int32_t i) { return mask[i]; },
          [&](int32_t x, const Pixel& p) { out[x] = p; });
    });
  }

  void ColumnPass(int inRoutine) {
    std::vector<Pixel>& buffer = mScratch.For(inRoutine);
    const int32_t step = RowsPerClaim(mHeight);  // a column is as long as the picture is high
    ForEachClaimedRow(mColumns, mWidth, step, [&](int32_t x) {
      auto at = [&](int32_t y) -> Pixel& { return reinterpret_cast<Pixel*>(mOutput.GetRow(y))[x]; };
      Average(
          buffer, mHeight, [&](int32_t i) { return at(i); }, [&](int32_t i) { return mMask.GetRow(i)[x]; },
          [&](int32_t y, const Pixel& p) { at(y) = p; });
    });
  }

private:
  std::atomic<int32_t> mRows{0};
  std::atomic<int32_t> mColumns{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRadius = 0;
  ImageView<Pixel> mSource;
  ImageView<PixelBytes<1>> mMask;
  ImageView<Pixel> mOutput;
  WorkerScratch<Pixel> mScratch;
};

template <class T, int N>
bool Blur(const Image& inSource, const Image& inMask, int32_t inRadius, bool inFresh, Image& ioOutput) {
  FastAlphaBoxBlurImpl<T, N> job;
  return job.Run(inSource, inMask, inRadius, inFresh, ioOutput);
}

}  // namespace

bool AlphaBoxBlur(const Image& inSource, const Image& inMask, int32_t inRadius, Image& ioOutput) {
  if (inRadius < 0) return false;
  const bool fresh = ioOutput.Allocate(inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
  const int32_t maskFormat = inMask.GetFormat();
  if ((maskFormat != PixelFormat_UInt8 && maskFormat != PixelFormat_Alpha8) ||
      !inMask.GetDescriptor().Matches(inSource.GetWidth(), inSource.GetHeight())) {
    return false;
  }
  switch (inSource.GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return Blur<uint8_t, 4>(inSource, inMask, inRadius, fresh, ioOutput);
    case PixelFormat_RGB:
    case PixelFormat_BGR:
      return Blur<uint8_t, 3>(inSource, inMask, inRadius, fresh, ioOutput);
    case PixelFormat_UInt8:
      return Blur<uint8_t, 1>(inSource, inMask, inRadius, fresh, ioOutput);
    case PixelFormat_Int32:
      return Blur<int32_t, 1>(inSource, inMask, inRadius, fresh, ioOutput);
    default:
      return false;
  }
}

}  // namespace vek::gfx
