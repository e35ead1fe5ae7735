// The grainy blur: a worker per pixel class holds the table of picked offsets, which is drawn on
// the calling thread from the object's own generator and then only read by the row job.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/FastGrainyBlur.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace vek::gfx {

namespace {

// The pixel classes a worker exists for, by source format; 0 for none.
int PixelClassOf(int32_t inFormat) {
  switch (inFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return 1;
    case PixelFormat_RGB:
    case PixelFormat_BGR:
      return 2;
    case PixelFormat_UInt8:
      return 3;
    case PixelFormat_Int32:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

template <class P>
class FastGrainyBlurWorker : public FastGrainyBlur {
public:
  using Channel = std::remove_reference_t<decltype(P().mChannel[0])>;
  static constexpr int kChannels = int(sizeof(P::mChannel) / sizeof(Channel));
  // Offsets kept per pixel: the first, third and fourth picks (the second is drawn, never used).
  static constexpr int kKept = 3;

  bool Apply(const Image& inSource, const Image& inMask, uint32_t inRadius, Image& ioDest) override {
    const uint32_t width = inSource.GetWidth(), height = inSource.GetHeight();
    if (uint64_t(width) * height > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    // The working source: rows without gaps (the picks are whole-pixel offsets), and never the
    // destination's own pixels.
    Image working;
    const bool compact = inSource.GetStride() == int32_t(width) * int32_t(sizeof(P));
    if (!inSource.IsValid() || inSource.GetPixels() == nullptr) {
      working = inSource;
    } else if (!compact) {
      working = Image(inSource, Rect{0, 0, int32_t(width), int32_t(height)}, true);
      if (working.GetPixels() == nullptr) return false;
    } else if (inSource.GetPixels() == ioDest.GetPixels()) {
      working.AssignDetached(inSource);
    } else {
      working = inSource;
    }
    if (working.IsValid() && (width != mTableWidth || height != mTableHeight || inRadius != mTableRadius)) {
      if (!BuildTable(width, height, inRadius)) return false;
    }
    ioDest.Allocate(width, height, inSource.GetFormat());

    mSource = ImageView<P>(working);
    mMask = ImageView<vekA>(inMask);
    ioDest.MakeWritable();  // before the view takes the layout: a view may become a compact copy
    mDest = ImageView<P>::Writable(ioDest);
    if (mSource.GetFirstPixel() != nullptr && mDest.GetFirstPixel() != nullptr && mMask.GetFirstPixel() != nullptr) {
      mRowCounter.store(0);
      // Three scattered picks a pixel: several light pixels' work.
      RunJobOnPool(*this, &FastGrainyBlurWorker::Rows, nullptr, 8 * int64_t(width) * height);
    }
    mSource = ImageView<P>();
    mMask = ImageView<vekA>();
    mDest = ImageView<P>();
    return true;
  }

  void Rows(int) {
    const int32_t height = mSource.GetHeight();
    const uint32_t step = uint32_t(RowsPerClaim(mSource.GetWidth()));
    ForEachClaimedRow(mRowCounter, uint32_t(height), step, [&](uint32_t y) { Row(int32_t(y)); });
  }

private:
  // Eight draws per pixel, row by row, column by column, pick by pick: x first, then y.
  bool BuildTable(uint32_t inWidth, uint32_t inHeight, uint32_t inRadius) {
    mTableWidth = mTableHeight = 0;
    // Offsets reach (reach + 1) x width - 1 ahead and reach x width back: 16 bits while that fits.
    const uint64_t reach = std::min<uint64_t>(inRadius, inHeight - 1);
    mShortTable = (reach + 1) * inWidth <= 32768;
    try {
      mTable.clear();
      mTable16.clear();
      if (mShortTable) {
        mTable16.assign(size_t(inWidth) * inHeight * kKept, 0);
      } else {
        mTable.assign(size_t(inWidth) * inHeight * kKept, 0);
      }
    } catch (const std::bad_alloc&) {
      mTable.clear();
      mTable16.clear();
      return false;
    }
    if (mShortTable) {
      Fill(mTable16.data(), inWidth, inHeight, inRadius);
    } else {
      Fill(mTable.data(), inWidth, inHeight, inRadius);
    }
    mTableWidth = inWidth;
    mTableHeight = inHeight;
    mTableRadius = inRadius;
    return true;
  }

  template <class E>
  void Fill(E* outEntries, uint32_t inWidth, uint32_t inHeight, uint32_t inRadius) {
    const int64_t w = inWidth, h = inHeight, r = inRadius;
    const uint64_t n = 2 * uint64_t(inRadius) + 1;
    E* entry = outEntries;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        for (int pick = 0; pick < 4; ++pick) {
          const int64_t cx = std::clamp<int64_t>(int64_t(uint64_t(mRandom()) % n) + x - r, 0, w - 1);
          const int64_t cy = std::clamp<int64_t>(int64_t(uint64_t(mRandom()) % n) + y - r, 0, h - 1);
          if (pick != 1) *entry++ = E(cx + (cy - y) * w);
        }
      }
    }
  }

  void Row(int32_t inY) {
    if (mShortTable) {
      Row(inY, mTable16.data());
    } else {
      Row(inY, mTable.data());
    }
  }

  template <class E>
  void Row(int32_t inY, const E* inTable) {
    const int32_t width = mSource.GetWidth();
    const P* source = reinterpret_cast<const P*>(mSource.GetRow(inY));
    const uint8_t* mask = mMask.GetRow(inY);
    P* dest = reinterpret_cast<P*>(mDest.GetRow(inY));
    const E* entry = inTable + size_t(inY) * size_t(width) * kKept;
    for (int32_t x = 0; x < width; ++x, entry += kKept) {
      if (mask[x] >= 128) {
        dest[x] = source[x];
        continue;
      }
      const P& p0 = source[entry[0]];
      const P& p2 = source[entry[1]];
      const P& p3 = source[entry[2]];
      P mixed;
      for (int c = 0; c < kChannels; ++c) {
        // 64-bit for Int32 pixels, whose doubled sum may pass 32 bits; the shift is arithmetic.
        const int64_t sum = 2 * int64_t(p0.mChannel[c]) + int64_t(p2.mChannel[c]) + int64_t(p3.mChannel[c]);
        mixed.mChannel[c] = static_cast<Channel>(sum >> 2);
      }
      dest[x] = mixed;
    }
  }

  std::atomic<uint32_t> mRowCounter{0};
  ImageView<P> mSource;
  ImageView<vekA> mMask;
  ImageView<P> mDest;
  uint32_t mTableWidth = 0;
  uint32_t mTableHeight = 0;
  uint32_t mTableRadius = 0;
  bool mShortTable = false;
  std::vector<int16_t> mTable16;
  std::vector<int32_t> mTable;
  std::minstd_rand mRandom;
};

class FastGrainyBlurImpl : public FastGrainyBlur {
public:
  bool Apply(const Image& inSource, const Image& inMask, uint32_t inRadius, Image& ioDest) override {
    if (!inMask.GetDescriptor().Matches(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_UInt8) ||
        inMask.GetFormat() != PixelFormat_UInt8) {
      return false;
    }
    // A source of another pixel class (the camera switched formats, say) gets a worker of its own.
    const int pixelClass = PixelClassOf(inSource.GetFormat());
    if (pixelClass == 0) return false;
    if (!mWorker || pixelClass != mWorkerClass) {
      mWorker = MakeWorker(pixelClass);
      mWorkerClass = pixelClass;
    }
    return mWorker->Apply(inSource, inMask, inRadius, ioDest);
  }

private:
  static std::unique_ptr<FastGrainyBlur> MakeWorker(int inPixelClass) {
    switch (inPixelClass) {
      case 1:
        return std::make_unique<FastGrainyBlurWorker<GenericPixel<unsigned char, 4>>>();
      case 2:
        return std::make_unique<FastGrainyBlurWorker<GenericPixel<unsigned char, 3>>>();
      case 3:
        return std::make_unique<FastGrainyBlurWorker<GenericPixel<unsigned char, 1>>>();
      default:
        return std::make_unique<FastGrainyBlurWorker<GenericPixel<int, 1>>>();
    }
  }

  std::unique_ptr<FastGrainyBlur> mWorker;
  int mWorkerClass = 0;
};

std::unique_ptr<FastGrainyBlur> FastGrainyBlur::Create() { return std::make_unique<FastGrainyBlurImpl>(); }

}  // namespace vek::gfx
