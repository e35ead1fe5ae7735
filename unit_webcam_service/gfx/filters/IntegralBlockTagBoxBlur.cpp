// The block-classified blur of mattes: blocks of about 16x16 are tagged all 0, all 255 or mixed
// (with a one-pixel margin), the mixed region is grown by the radius in blocks, uniform blocks are
// filled and only runs of mixed blocks are blurred from an integral table of their own.
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <atomic>
#include <cstring>

namespace vek::gfx {

namespace {

// One job per calling thread, run again for every matte: its copy, tags and totals are kept
// between frames and resized only when the size changes.
class IntegralBlockTagBoxBlur {
public:
  bool Run(const Image& inSource, int32_t inRadius, const uint8_t* inCurve, Image& ioOutput) {
    mWidth = static_cast<int32_t>(inSource.GetWidth());
    mHeight = static_cast<int32_t>(inSource.GetHeight());
    mRadius = inRadius;
    mCurve = inCurve;
    mBlockColumns = (mWidth + 15) / 16;
    mBlockRows = (mHeight + 15) / 16;
    const Image* source = &inSource;
    // The output is made writable before the comparison: when it is the source's own object and
    // its pixels are shared, that gives both a new buffer, and the blur is in place after all.
    const uint8_t* output = ioOutput.GetWritableRow(0);
    if (inSource.GetRow(0) == output) {
      // In place: mixed runs read rows beyond their block row.
      if (!AllocateOwn(mCopy, inSource.GetWidth(), inSource.GetHeight(), PixelFormat_UInt8)) return false;
      for (int32_t y = 0; y < mHeight; ++y) std::memcpy(mCopy.GetWritableRow(y), inSource.GetRow(y), size_t(mWidth));
      source = &mCopy;
    }
    mSource = ImageView<PixelBytes<1>>(*source);
    mOutput = ImageView<PixelBytes<1>>::Writable(ioOutput);
    // Every tag is written by the tag pass.
    if (!AllocateOwn(mTags, uint32_t(mBlockColumns), uint32_t(mBlockRows), PixelFormat_UInt8)) return false;
    BlockRanges(mBlockColumnRanges, mWidth, mBlockColumns);
    BlockRanges(mBlockRowRanges, mHeight, mBlockRows);
    Grown(mGrownColumnRanges, mBlockColumnRanges, mWidth);
    Grown(mGrownRowRanges, mBlockRowRanges, mHeight);
    MakeBlurWindowsInto(mColumnWindows, mWidth, inRadius);
    MakeBlurWindowsInto(mRowWindows, mHeight, inRadius);
    if (!mTotals.Allocate(size_t(mBlockColumns))) return false;
    // Each run's table is sized and cleared where it is used.
    if (!mTables.Allocate(0)) return false;
    mTagView = ImageView<PixelBytes<1>>::Writable(mTags);

    mCounter.store(0);
    RunJobOnPool(*this, &IntegralBlockTagBoxBlur::TagPass, nullptr, int64_t(mWidth) * mHeight);
    const int steps = (inRadius + 15) / 16 + 1;
    AddEdge(mTags, 128, 0, 128, steps);
    AddEdge(mTags, 128, 255, 128, steps);
    mTagView = ImageView<PixelBytes<1>>(mTags);
    mCounter.store(0);
    mFailed.store(false);
    RunJobOnPool(*this, &IntegralBlockTagBoxBlur::BlurPass, nullptr, int64_t(mWidth) * mHeight);
    return !mFailed.load();
  }

  void TagPass(int inRoutine) {
    std::vector<int64_t>& totals = mTotals.For(inRoutine);
    ForEachClaimedRow(mCounter, mBlockRows, 1, [&](int32_t j) {
      std::fill(totals.begin(), totals.end(), 0);
      const BlurWindow& rows = mGrownRowRanges[size_t(j)];
      for (int32_t y = rows.mLo; y < rows.mHi; ++y) {
        const uint8_t* in = mSource.GetRow(y);
        for (int32_t i = 0; i < mBlockColumns; ++i) {
          const BlurWindow& columns = mGrownColumnRanges[size_t(i)];
          int64_t sum = 0;
          for (int32_t x = columns.mLo; x < columns.mHi; ++x) sum += mCurve[in[x]];
          totals[size_t(i)] += sum;
        }
      }
      uint8_t* tags = mTagView.GetRow(j);
      for (int32_t i = 0; i < mBlockColumns; ++i) {
        const int64_t full = int64_t(255) * rows.mCount * mGrownColumnRanges[size_t(i)].mCount;
        tags[i] = totals[size_t(i)] == 0 ? 0 : totals[size_t(i)] == full ? 255 : 128;
      }
    });
  }

  void BlurPass(int inRoutine) {
    std::vector<uint32_t>& table = mTables.For(inRoutine);
    ForEachClaimedRow(mCounter, mBlockRows, 1, [&](int32_t j) {
      const uint8_t* tags = mTagView.GetRow(j);
      const BlurWindow& blockRows = mBlockRowRanges[size_t(j)];
      for (int32_t i0 = 0; i0 < mBlockColumns;) {
        int32_t i1 = i0;
        while (i1 + 1 < mBlockColumns && tags[i1 + 1] == tags[i0]) ++i1;
        const int32_t x0 = mBlockColumnRanges[size_t(i0)].mLo;
        const int32_t x1 = mBlockColumnRanges[size_t(i1)].mHi;
        if (tags[i0] != 128) {
          for (int32_t y = blockRows.mLo; y < blockRows.mHi; ++y) std::memset(mOutput.GetRow(y) + x0, tags[i0], size_t(x1 - x0));
        } else if (!BlurRun(table, x0, x1, blockRows.mLo, blockRows.mHi)) {
          mFailed.store(true);
          return;
        }
        i0 = i1 + 1;
      }
    });
  }

  bool BlurRun(std::vector<uint32_t>& ioTable, int32_t inX0, int32_t inX1, int32_t inY0, int32_t inY1) {
    const int32_t ax0 = mColumnWindows[size_t(inX0)].mLo;
    const int32_t ax1 = mColumnWindows[size_t(inX1 - 1)].mHi;
    const int32_t ay0 = mRowWindows[size_t(inY0)].mLo;
    const int32_t ay1 = mRowWindows[size_t(inY1 - 1)].mHi;
    const int64_t stride = int64_t(ax1 - ax0) + 1;
    try {
      ioTable.assign(size_t(stride * (int64_t(ay1 - ay0) + 1)), 0u);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Unsigned cells: a window's four-cell sum is exact while its true sum stays below 2^32.
    for (int32_t k = 1; k <= ay1 - ay0; ++k) {
      const uint8_t* in = mSource.GetRow(ay0 + k - 1);
      uint32_t* cells = &ioTable[size_t(k * stride)];
      const uint32_t* above = cells - stride;
      uint32_t running = 0;
      for (int32_t c = 0; c < ax1 - ax0; ++c) {
        running += mCurve[in[ax0 + c]];
        cells[c + 1] = above[c + 1] + running;
      }
    }
    for (int32_t y = inY0; y < inY1; ++y) {
      const BlurWindow& rows = mRowWindows[size_t(y)];
      const uint32_t* top = &ioTable[size_t((rows.mLo - ay0) * stride)];
      const uint32_t* bottom = &ioTable[size_t((rows.mHi - ay0) * stride)];
      uint8_t* out = mOutput.GetRow(y);
      for (int32_t x = inX0; x < inX1; ++x) {
        const BlurWindow& columns = mColumnWindows[size_t(x)];
        const int32_t lo = columns.mLo - ax0;
        const int32_t hi = columns.mHi - ax0;
        const uint32_t sum = bottom[hi] - top[hi] - bottom[lo] + top[lo];
        out[x] = uint8_t(sum / uint32_t(rows.mCount * columns.mCount));
      }
    }
    return true;
  }

private:
  // Block i covers [i * size / blocks, (i + 1) * size / blocks).
  static void BlockRanges(std::vector<BlurWindow>& outRanges, int32_t inSize, int32_t inBlocks) {
    outRanges.resize(static_cast<size_t>(inBlocks));
    for (int32_t i = 0; i < inBlocks; ++i) {
      const int32_t lo = int32_t(int64_t(i) * inSize / inBlocks);
      const int32_t hi = int32_t(int64_t(i + 1) * inSize / inBlocks);
      outRanges[size_t(i)] = {lo, hi, hi - lo};
    }
  }
  static void Grown(std::vector<BlurWindow>& outGrown, const std::vector<BlurWindow>& inRanges, int32_t inSize) {
    outGrown.resize(inRanges.size());
    for (size_t i = 0; i < inRanges.size(); ++i) {
      const int32_t lo = std::max(inRanges[i].mLo - 1, 0);
      const int32_t hi = std::min(inRanges[i].mHi + 1, inSize);
      outGrown[i] = {lo, hi, hi - lo};
    }
  }

  std::atomic<int32_t> mCounter{0};
  std::atomic<bool> mFailed{false};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBlockColumns = 0;
  int32_t mBlockRows = 0;
  Image mCopy;
  ImageView<PixelBytes<1>> mSource;
  ImageView<PixelBytes<1>> mOutput;
  int32_t mRadius = 0;
  std::vector<BlurWindow> mBlockColumnRanges;
  std::vector<BlurWindow> mBlockRowRanges;
  std::vector<BlurWindow> mColumnWindows;
  std::vector<BlurWindow> mRowWindows;
  const uint8_t* mCurve = nullptr;
  Image mTags;
  ImageView<PixelBytes<1>> mTagView;
  std::vector<BlurWindow> mGrownColumnRanges;
  std::vector<BlurWindow> mGrownRowRanges;
  WorkerScratch<int64_t> mTotals;
  WorkerScratch<uint32_t> mTables;
};

}  // namespace

bool BlockTagBoxBlur(const Image& inSource, int32_t inRadius, const uint8_t inCurve[256], Image& ioOutput) {
  if (inRadius < 0 || inCurve == nullptr) return false;
  if (!inSource.GetDescriptor().Matches(ioOutput.GetWidth(), ioOutput.GetHeight(), PixelFormat_UInt8)) return false;
  if (!ioOutput.IsValid() || ioOutput.GetBytesPerPixel() != 1 || !inSource.IsValid()) return false;
  thread_local IntegralBlockTagBoxBlur job;
  return job.Run(inSource, inRadius, inCurve, ioOutput);
}

}  // namespace vek::gfx
