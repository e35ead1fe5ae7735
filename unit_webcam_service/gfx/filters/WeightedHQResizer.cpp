// ResizeHQ: k x k blocks of an 8-bit colour image into single "RGB" pixels by a median per
// channel, the mean colour of the median-brightness pixels, or the mean. The medians are the h-th
// smallest (h = k^2 / 2) of each block, which is the first value whose running count reaches h.
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlockMeanRow.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>

namespace vek::gfx {

namespace {

// Which source bytes feed output channels 0, 1 and 2, by source layout.
template <class Src>
struct HQSourceLayout;
template <>
struct HQSourceLayout<vekRGB_T<unsigned char, int>> {
  static constexpr int kBytes = 3;
  static constexpr int kMap[3] = {0, 1, 2};
};
template <>
struct HQSourceLayout<vekRGBA_T<unsigned char, int>> {
  static constexpr int kBytes = 4;
  static constexpr int kMap[3] = {0, 1, 2};
};
template <>
struct HQSourceLayout<vekBGR> {
  static constexpr int kBytes = 3;
  static constexpr int kMap[3] = {2, 1, 0};
};
template <>
struct HQSourceLayout<vekBGRA> {
  static constexpr int kBytes = 4;
  static constexpr int kMap[3] = {2, 1, 0};
};

// Per block: three channel values and the brightness bin of each of the k^2 pixels.
struct HQBlockScratch {
  std::vector<uint8_t> mValues;
  std::vector<int32_t> mBins;
  std::vector<int32_t> mOrder;
  // The mean: one column sum per source byte of a row of blocks, and the row of means.
  std::vector<uint32_t> mSums;
};

}  // namespace

template <class Src, class Dst>
class WeightedHQResizer {
public:
  using Layout = HQSourceLayout<Src>;

  // One job per calling thread, prepared again for every picture: its scratch keeps its capacity.
  void Prepare(const Image& inSource, Image& ioDest, int inMode) {
    mRowCounter.store(0);
    mMode = inMode;
    mFactor = int32_t(inSource.GetWidth() / ioDest.GetWidth());
    mDestWidth = int32_t(ioDest.GetWidth());
    mDestHeight = int32_t(ioDest.GetHeight());
    mSource = inSource.GetPixels();
    mSourceStride = inSource.GetStride();
    mDest = ioDest.GetWritablePixels();  // before the stride: a view may become a compact copy
    mDestStride = ioDest.GetStride();
  }

  bool Run() {
    if (mSource == nullptr || mDest == nullptr) return false;
    const size_t block = size_t(mFactor) * size_t(mFactor);
    try {
      mScratch.resize(size_t(std::max(WorkerPool::GetWorkerCount(), 1)));
      // Zeroed as new scratch would be, in the capacity of the pictures before.
      for (HQBlockScratch& scratch : mScratch) {
        if (Medians()) {
          scratch.mValues.assign(3 * block, 0);
          scratch.mBins.assign(block, 0);
          scratch.mOrder.assign(block, 0);
        } else {
          scratch.mSums.assign(size_t(mDestWidth) * size_t(mFactor) * Layout::kBytes, 0);
          scratch.mValues.assign(size_t(mDestWidth) * Layout::kBytes, 0);
        }
      }
    } catch (const std::bad_alloc&) {
      mScratch.clear();
      return false;
    }
    // Medians gather and order every block: several light pixels' work for each source pixel.
    const int64_t sourcePixels = int64_t(mDestWidth) * mDestHeight * mFactor * mFactor;
    RunJobOnPool(*this, &WeightedHQResizer::Rows, nullptr, Medians() ? 8 * sourcePixels : sourcePixels);
    return true;
  }

  void Rows(int inRoutine) {
    HQBlockScratch& scratch = mScratch[size_t(std::clamp(inRoutine, 0, int(mScratch.size()) - 1))];
    const uint32_t step = uint32_t(RowsPerClaim(int64_t(mDestWidth) * mFactor * mFactor));
    ForEachClaimedRow(mRowCounter, uint32_t(mDestHeight), step, [&](uint32_t y) {
      if (Medians())
        Row(int32_t(y), scratch);
      else
        MeanRow(int32_t(y), scratch);
    });
  }

private:
  bool Medians() const { return mMode == ResizeHQMode_MedianChannels || mMode == ResizeHQMode_MedianBrightness; }

  // The block means without gathering, as the downscalers make them; the channels then go to
  // their output places.
  void MeanRow(int32_t inY, HQBlockScratch& ioScratch) {
    const int32_t k = mFactor;
    const uint8_t* top = mSource + int64_t(inY) * k * mSourceStride;
    uint8_t* out = mDest + int64_t(inY) * mDestStride;
    uint8_t* means = ioScratch.mValues.data();
    BlockMeanRow<Layout::kBytes>(top, mSourceStride, k, k, mDestWidth, ioScratch.mSums.data(), means);
    for (int32_t x = 0; x < mDestWidth; ++x) {
      const uint8_t* m = means + int64_t(x) * Layout::kBytes;
      for (int c = 0; c < 3; ++c) out[3 * x + c] = m[Layout::kMap[c]];
    }
  }

  void Row(int32_t inY, HQBlockScratch& ioScratch) {
    const int32_t k = mFactor;
    const int32_t count = k * k;
    const int32_t h = count >> 1;
    uint8_t* out = mDest + int64_t(inY) * mDestStride;
    const uint8_t* top = mSource + int64_t(inY) * k * mSourceStride;
    uint8_t* values = ioScratch.mValues.data();
    for (int32_t x = 0; x < mDestWidth; ++x) {
      // Gather the block, channel by channel in output order.
      int32_t n = 0;
      for (int32_t i = 0; i < k; ++i) {
        const uint8_t* p = top + int64_t(i) * mSourceStride + int64_t(x) * k * Layout::kBytes;
        for (int32_t j = 0; j < k; ++j, ++n, p += Layout::kBytes) {
          for (int c = 0; c < 3; ++c) values[c * count + n] = p[Layout::kMap[c]];
        }
      }
      uint8_t* o = out + 3 * x;
      if (mMode == ResizeHQMode_MedianChannels) {
        for (int c = 0; c < 3; ++c) o[c] = Smallest(values + c * count, count, h);
      } else if (mMode == ResizeHQMode_MedianBrightness) {
        int32_t* bins = ioScratch.mBins.data();
        int32_t* order = ioScratch.mOrder.data();
        for (int32_t i = 0; i < count; ++i) {
          bins[i] = (int32_t(values[i]) + values[count + i] + values[2 * count + i]) >> 2;
          order[i] = bins[i];
        }
        std::nth_element(order, order + (h - 1), order + count);
        const int32_t m = order[h - 1];
        int32_t pixels = 0, sums[3] = {0, 0, 0};
        for (int32_t i = 0; i < count; ++i) {
          if (bins[i] != m) continue;
          ++pixels;
          for (int c = 0; c < 3; ++c) sums[c] += values[c * count + i];
        }
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(sums[c] / pixels);
      } else {
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0;
          for (int32_t i = 0; i < count; ++i) sum += values[c * count + i];
          o[c] = uint8_t(sum / uint32_t(count));
        }
      }
    }
  }

  // The h-th smallest (h from 1) of n values; reorders them.
  static uint8_t Smallest(uint8_t* ioValues, int32_t inCount, int32_t inH) {
    if (inCount == 4) {
      // Two sorted pairs: the second smallest is the smaller of the larger low and the smaller high.
      const uint8_t lo0 = std::min(ioValues[0], ioValues[1]), hi0 = std::max(ioValues[0], ioValues[1]);
      const uint8_t lo1 = std::min(ioValues[2], ioValues[3]), hi1 = std::max(ioValues[2], ioValues[3]);
      return std::min(std::max(lo0, lo1), std::min(hi0, hi1));
    }
    std::nth_element(ioValues, ioValues + (inH - 1), ioValues + inCount);
    return ioValues[inH - 1];
  }

  std::atomic<uint32_t> mRowCounter{0};
  int mMode = 0;
  int32_t mFactor = 0;
  int32_t mDestWidth = 0;
  int32_t mDestHeight = 0;
  const uint8_t* mSource = nullptr;
  int32_t mSourceStride = 0;
  uint8_t* mDest = nullptr;
  int32_t mDestStride = 0;
  std::vector<HQBlockScratch> mScratch;  // one per routine
};

namespace {

template <class Src>
bool RunHQ(const Image& inSource, Image& ioDest, int inMode) {
  thread_local WeightedHQResizer<Src, vekRGB_T<unsigned char, int>> job;
  job.Prepare(inSource, ioDest, inMode);
  return job.Run();
}

}  // namespace

bool ResizeHQ(const Image& inSource, Image& ioDest, int inMode) {
  const uint32_t sw = inSource.GetWidth(), sh = inSource.GetHeight();
  const uint32_t dw = ioDest.GetWidth(), dh = ioDest.GetHeight();
  if (dw == 0 || dh == 0 || !ioDest.IsValid()) return false;
  constexpr uint32_t kFallbackFlags = 12;  // copy, area filter
  // Blocks are k x k with one k for both axes: other reductions go to the drawing path.
  const bool blocks = inSource.IsValid() && sw % dw == 0 && sh % dh == 0 && sw / dw == sh / dh && sw / dw >= 2;
  if (!blocks) return BlitImage(inSource, ioDest, kFallbackFlags);

  const int32_t sourceFormat = inSource.GetFormat();
  const int32_t destFormat = ioDest.GetFormat();
  if (sourceFormat == destFormat && inSource.GetBytesPerPixel() == 3) {
    return RunHQ<vekRGB_T<unsigned char, int>>(inSource, ioDest, inMode);
  }
  if (destFormat == PixelFormat_RGB) {
    switch (sourceFormat) {
      case PixelFormat_RGBA:
        return RunHQ<vekRGBA_T<unsigned char, int>>(inSource, ioDest, inMode);
      case PixelFormat_BGRA:
        return RunHQ<vekBGRA>(inSource, ioDest, inMode);
      case PixelFormat_BGR:
        return RunHQ<vekBGR>(inSource, ioDest, inMode);
      case PixelFormat_YUV: {
        // Y, U and V reduced as three channels, then converted.
        Image reduced(dw, dh, PixelFormat_YUV);
        if (!reduced.IsValid() || !RunHQ<vekRGB_T<unsigned char, int>>(inSource, reduced, inMode)) return false;
        return reduced.ConvertInto(ioDest, PixelFormat_RGB, 1);
      }
      default:
        break;
    }
  }
  return BlitImage(inSource, ioDest, kFallbackFlags);
}

}  // namespace vek::gfx
