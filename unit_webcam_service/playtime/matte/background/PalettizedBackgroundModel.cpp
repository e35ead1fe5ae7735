#include "unit_webcam_service/playtime/matte/background/PalettizedBackgroundModel.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/matte/background/PaletteMerge.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vek::gfx {

namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr int kDistanceBins = 1024;
constexpr int32_t kInitialThreshold = 1000;
constexpr int kJumpMargin = 10;
constexpr int kDecayThreshold = 16;
constexpr uint32_t kJumpStamps = 32;
constexpr double kMatchFraction = 0.4;
constexpr double kPersonRatio = 0.15;
constexpr int kCellRows = PalettizedBackgroundModel::kCellCount / 64;
// Pixels a run: the next run's counts are fetched while this one's are learned.
constexpr int kRun = 32;
constexpr size_t kHugePage = size_t(2) << 20;
// Each pass's work a pixel in light pixels' work, from its time on one thread at 320x180: the
// distances (some 2 ns) gather a palette colour and add to three sums of a histogram, the offsets
// (under 1 ns) look three bytes up, the update (some 7 ns) reads and writes two counts at random
// places of the pixel's 2 KiB.
constexpr int64_t kDistanceWork = 8;
constexpr int64_t kOffsetWork = 2;
constexpr int64_t kUpdateWork = 24;

// Zeroed storage for the counts. Each pixel touches two random places of its 2 KiB a frame, so
// large pages (where the system offers them) save a page-table walk per pixel.
void* AllocateZeroed(size_t inBytes) {
#ifdef __linux__
  const size_t rounded = (inBytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) return nullptr;
  madvise(block, rounded, MADV_HUGEPAGE);
  std::memset(block, 0, inBytes);
  return block;
#else
  return std::calloc(inBytes, 1);
#endif
}

}  // namespace

std::unique_ptr<BackgroundModel> CreatePalettizedBackgroundModel() {
  std::unique_ptr<PalettizedBackgroundModel> model(new (std::nothrow) PalettizedBackgroundModel());
  if (!model || !model->HasTables()) return nullptr;
  return model;
}

PalettizedBackgroundModel::PalettizedBackgroundModel()
    : mNearestIndex(new (std::nothrow) int32_t[kCellCount]), mDistanceTable(new (std::nothrow) uint8_t[65536]) {
  if (mNearestIndex) std::fill_n(mNearestIndex.get(), kCellCount, kNoBackground);
  if (mDistanceTable) std::fill_n(mDistanceTable.get(), 65536, uint8_t(255));
  std::fill_n(mForegroundWeight, 256, 0.0f);
  std::fill_n(mBackgroundWeight, 256, 0.0f);
  std::fill_n(mRecentThresholds, 4, kInitialThreshold);
  mPalette[kNoBackground][0] = 255;
  mPalette[kNoBackground][1] = 0;
  mPalette[kNoBackground][2] = 255;
}

PalettizedBackgroundModel::~PalettizedBackgroundModel() { std::free(mPixelBlocks); }

int32_t PalettizedBackgroundModel::GetStoredCount(int32_t inX, int32_t inY, int inColour) const {
  if (!mReady || inX < 0 || inY < 0 || inX >= mWidth || inY >= mHeight) return 0;
  return Block(inX, inY)[inColour].mCount;
}

bool PalettizedBackgroundModel::Resize(int32_t inWidth, int32_t inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) return false;
  mWidth = inWidth;
  mHeight = inHeight;
  AllocateBuffers();
  return true;
}

bool PalettizedBackgroundModel::AllocateBuffers() {
  mReady = false;
  mBackgroundIndex.Reset();
  mCorrected.Reset();
  mDistanceImage.Reset();
  if (mWidth <= 0 || mHeight <= 0) return false;
  // 2 KiB a pixel: the byte count is formed in size_t and refused when it cannot be.
  const size_t pixels = size_t(mWidth) * size_t(mHeight);
  if (pixels > std::numeric_limits<size_t>::max() / (256 * sizeof(CountStamp))) return false;
  if (mBlockCapacity < pixels) {
    std::free(mPixelBlocks);
    mBlockCapacity = 0;
    mPixelBlocks = static_cast<CountStamp*>(AllocateZeroed(pixels * 256 * sizeof(CountStamp)));
    if (mPixelBlocks == nullptr) return false;
    mBlockCapacity = pixels;
  } else {
    std::memset(static_cast<void*>(mPixelBlocks), 0, pixels * 256 * sizeof(CountStamp));
  }
  mBackgroundIndex = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  mCorrected = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  mDistanceImage = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt16);
  if (mBackgroundIndex.GetPixels() == nullptr || mCorrected.GetPixels() == nullptr ||
      mDistanceImage.GetPixels() == nullptr) {
    mBackgroundIndex.Reset();
    mCorrected.Reset();
    mDistanceImage.Reset();
    return false;
  }
  for (int32_t y = 0; y < mHeight; ++y) std::memset(mBackgroundIndex.GetWritableRow(y), kNoBackground, size_t(mWidth));
  mReady = true;
  return true;
}

void PalettizedBackgroundModel::BuildPalette(const ImageView<vekBGR>& inFrame) {
  const int32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  std::vector<int64_t> histogram(kCellCount, 0);
  if (inFrame.GetFirstPixel() != nullptr) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = inFrame.GetRow(y);
      for (int32_t x = 0; x < width; ++x, row += 3) ++histogram[size_t(CellOf(row[0], row[1], row[2]))];
    }
  }
  std::vector<PaletteEntry> entries;
  for (int32_t k = 0; k < kCellCount; ++k) {
    if (histogram[size_t(k)] == 0) continue;
    PaletteEntry entry;
    CellColour(k, entry.mColour);
    entry.mCount = histogram[size_t(k)];
    entries.push_back(entry);
  }
  PaletteMerge::Reduce(entries, kMaxPaletteSize);

  mPaletteSize = int(entries.size());
  for (int i = 0; i < kNoBackground; ++i)
    for (int c = 0; c < 3; ++c) mPalette[i][c] = i < mPaletteSize ? entries[size_t(i)].mColour[c] : 0;
  mPalette[kNoBackground][0] = 255;
  mPalette[kNoBackground][1] = 0;
  mPalette[kNoBackground][2] = 255;

  if (!HasTables()) return;
  if (mPaletteSize == 0) {
    std::fill_n(mNearestIndex.get(), kCellCount, kNoBackground);
  } else {
    for (int i = 0; i < mPaletteSize; ++i)
      for (int c = 0; c < 3; ++c) mPaletteColumns[c][i] = mPalette[i][c];
    mPaletteColumnCount = mPaletteSize;
    mRowCounter.store(0);
    // A cell weighs a distance to each palette colour.
    RunJobOnPool(*this, &PalettizedBackgroundModel::NearestRows, nullptr, int64_t(kCellCount) * mPaletteColumnCount);
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      uint8_t d = 255;
      if (a != kNoBackground && b != kNoBackground) {
        const int l1 = std::abs(mPalette[a][0] - mPalette[b][0]) + std::abs(mPalette[a][1] - mPalette[b][1]) +
                       std::abs(mPalette[a][2] - mPalette[b][2]);
        d = uint8_t(std::clamp(16 * (l1 - 16), 0, 255));
      }
      mDistanceTable[size_t(a) * 256 + size_t(b)] = d;
    }
  }
}

void PalettizedBackgroundModel::NearestRows(int) {
  const int n = mPaletteColumnCount;
  const int16_t* p0 = mPaletteColumns[0];
  const int16_t* p1 = mPaletteColumns[1];
  const int16_t* p2 = mPaletteColumns[2];
  int16_t partial[256];
  int16_t distances[256];
  // A row of 64 cells shares byte 0 of its cell colours, and byte 1 in each half.
  const int32_t step = RowsPerClaim(64 * int64_t(n));
  ForEachClaimedRow(mRowCounter, kCellRows, step, [&](int32_t row) {
    for (int32_t half = row * 64; half < row * 64 + 64; half += 32) {
      uint8_t colour[3];
      CellColour(half, colour);
      const int16_t c0 = colour[0], c1 = colour[1];
      for (int j = 0; j < n; ++j) partial[j] = int16_t(std::abs(p0[j] - c0) + std::abs(p1[j] - c1));
      for (int32_t k = half; k < half + 32; ++k) {
        const int16_t c2 = int16_t(4 * (k & 63));
        int16_t best = std::numeric_limits<int16_t>::max();
        for (int j = 0; j < n; ++j) {
          const int16_t d = int16_t(partial[j] + std::abs(p2[j] - c2));
          distances[j] = d;
          best = std::min(best, d);
        }
        int j = 0;
        while (distances[j] != best) ++j;
        mNearestIndex[size_t(k)] = j;
      }
    }
  });
}

bool PalettizedBackgroundModel::CorrectOffsets(const ImageView<vekBGR>& inFrame) {
  if (!mReady || inFrame.GetWidth() != mWidth || inFrame.GetHeight() != mHeight || inFrame.GetFirstPixel() == nullptr)
    return false;
  mWorking = inFrame;
  mIndexPixels = mBackgroundIndex.GetWritablePixels();
  mIndexStride = mBackgroundIndex.GetStride();
  mDistancePixels = reinterpret_cast<uint16_t*>(mDistanceImage.GetWritablePixels());
  mDistanceStride = mDistanceImage.GetStride();
  std::fill_n(mDistanceCounts, kDistanceBins, 0);
  std::fill_n(&mDistanceSums[0][0], kDistanceBins * 3, 0);
  mRowCounter.store(0);
  RunJobOnPool(*this, &PalettizedBackgroundModel::DistanceRows, nullptr, kDistanceWork * mWidth * mHeight);

  // T: the smallest distance that at least 40 % of the pixels stay within.
  const double needed = kMatchFraction * double(mWidth) * double(mHeight);
  int threshold = kDistanceBins - 1;
  int64_t within = 0;
  for (int d = 0; d < kDistanceBins; ++d) {
    within += mDistanceCounts[d];
    if (double(within) >= needed) {
      threshold = d;
      break;
    }
  }

  for (int k = 0; k < 4; ++k) {
    if (threshold >= int64_t(mRecentThresholds[k]) + kJumpMargin) {
      std::fill_n(mRecentThresholds, 4, kInitialThreshold);
      mStamp += kJumpStamps;
      return false;
    }
  }
  if (threshold > kDecayThreshold) mStamp += 1;
  mRecentThresholds[mFrameCount % 4] = threshold;

  int64_t count = 0;
  int64_t sums[3] = {0, 0, 0};
  for (int d = 0; d <= threshold; ++d) {
    count += mDistanceCounts[d];
    for (int c = 0; c < 3; ++c) sums[c] += mDistanceSums[d][c];
  }
  for (int c = 0; c < 3; ++c) {
    const int64_t offset = count > 0 ? sums[c] / count : 0;
    for (int v = 0; v < 256; ++v) mOffsetTables[c][v] = uint8_t(std::clamp<int64_t>(v + offset, 0, 255));
  }
  mCorrectedPixels = mCorrected.GetWritablePixels();
  mCorrectedStride = mCorrected.GetStride();
  mRowCounter.store(0);
  RunJobOnPool(*this, &PalettizedBackgroundModel::OffsetRows, nullptr, kOffsetWork * mWidth * mHeight);
  return true;
}

void PalettizedBackgroundModel::DistanceRows(int) {
  std::vector<int64_t> counts(kDistanceBins, 0);
  std::vector<int64_t> sums(size_t(kDistanceBins) * 3, 0);
  const int32_t step = RowsPerClaim(kDistanceWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) {
    const uint8_t* frame = mWorking.GetRow(y);
    const uint8_t* index = mIndexPixels + int64_t(y) * mIndexStride;
    uint16_t* distance =
        reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(mDistancePixels) + int64_t(y) * mDistanceStride);
    for (int32_t x = 0; x < mWidth; ++x, frame += 3) {
      const uint8_t* colour = mPalette[index[x]];
      const int d0 = colour[0] - frame[0], d1 = colour[1] - frame[1], d2 = colour[2] - frame[2];
      const int d = std::abs(d0) + std::abs(d1) + std::abs(d2);
      distance[x] = uint16_t(d);
      ++counts[size_t(d)];
      int64_t* s = &sums[size_t(d) * 3];
      s[0] += d0;
      s[1] += d1;
      s[2] += d2;
    }
  });
  std::lock_guard<std::mutex> lock(mMergeLock);
  for (int d = 0; d < kDistanceBins; ++d) {
    mDistanceCounts[d] += counts[size_t(d)];
    for (int c = 0; c < 3; ++c) mDistanceSums[d][c] += sums[size_t(d) * 3 + size_t(c)];
  }
}

void PalettizedBackgroundModel::OffsetRows(int) {
  const int32_t step = RowsPerClaim(kOffsetWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) {
    const uint8_t* frame = mWorking.GetRow(y);
    uint8_t* corrected = mCorrectedPixels + int64_t(y) * mCorrectedStride;
    for (int32_t x = 0; x < mWidth * 3; x += 3) {
      corrected[x] = mOffsetTables[0][frame[x]];
      corrected[x + 1] = mOffsetTables[1][frame[x + 1]];
      corrected[x + 2] = mOffsetTables[2][frame[x + 2]];
    }
  });
}

void PalettizedBackgroundModel::Update(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inMatte,
                                       const ImageView<vekA>& inOutput) {
  if (!HasTables()) return;
  const int32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  if (inFrame.GetFirstPixel() == nullptr && width > 0 && height > 0) return;
  if (Resize(width, height)) BuildPalette(inFrame);
  if (inMatte.GetWidth() != mWidth || inMatte.GetHeight() != mHeight) return;
  // Without every buffer, or with an output that cannot take the frame, nothing is written.
  if (inOutput.GetWidth() != mWidth || inOutput.GetHeight() != mHeight) return;
  if (mWidth <= 0 || mHeight <= 0 || inMatte.GetFirstPixel() == nullptr || inOutput.GetFirstPixel() == nullptr) return;
  if (!mReady && !AllocateBuffers()) return;

  if (mFrameCount == 0 || !CorrectOffsets(inFrame)) {
    for (int32_t y = 0; y < mHeight; ++y)
      std::memcpy(mCorrected.GetWritableRow(y), inFrame.GetRow(y), size_t(mWidth) * 3);
  }
  mWorking = ImageView<vekBGR>(mCorrected);
  mMask = inMatte;
  mOutput = inOutput;
  mIndexPixels = mBackgroundIndex.GetWritablePixels();
  mIndexStride = mBackgroundIndex.GetStride();

  // A colour is a person's when its share of all background weight is below 0.15 of its share of
  // all person weight; the sums as they stand before this frame.
  float foregroundSum = 0.0f, backgroundSum = 0.0f;
  for (int i = 0; i < 256; ++i) {
    foregroundSum += mForegroundWeight[i];
    backgroundSum += mBackgroundWeight[i];
  }
  for (int i = 0; i < 256; ++i) {
    mPersonColour[i] =
        foregroundSum != 0.0f && backgroundSum != 0.0f &&
        mBackgroundWeight[i] / backgroundSum < float(kPersonRatio) * (mForegroundWeight[i] / foregroundSum);
  }
  std::fill_n(mFrameForeground, 256, 0);
  std::fill_n(mFrameBackground, 256, 0);
  mRowCounter.store(0);
  RunJobOnPool(*this, &PalettizedBackgroundModel::UpdateRows, nullptr, kUpdateWork * mWidth * mHeight);
  for (int i = 0; i < 256; ++i) {
    mForegroundWeight[i] = float(double(mForegroundWeight[i]) + double(mFrameForeground[i]));
    mBackgroundWeight[i] = float(double(mBackgroundWeight[i]) + double(mFrameBackground[i]));
  }
  ++mFrameCount;
}

void PalettizedBackgroundModel::UpdateRows(int) {
  int64_t foreground[256] = {};
  int64_t background[256] = {};
  const uint32_t stamp = mStamp;
  const int32_t* nearest = mNearestIndex.get();
  const uint8_t* table = mDistanceTable.get();
  // A count is brought up to the global stamp when touched: halved once per stamp step it missed,
  // gone after 32.
  auto refresh = [stamp](CountStamp& ioEntry) {
    const uint32_t missed = stamp - ioEntry.mStamp;
    if (missed != 0) {
      ioEntry.mCount = missed >= 32 ? 0 : (ioEntry.mCount >> missed);
      ioEntry.mStamp = stamp;
    }
  };
  const int32_t step = RowsPerClaim(kUpdateWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) {
    const uint8_t* colour = mWorking.GetRow(y);
    const uint8_t* mask = mMask.GetRow(y);
    uint8_t* output = mOutput.GetRow(y);
    uint8_t* index = mIndexPixels + int64_t(y) * mIndexStride;
    CountStamp* const blocks = Block(0, y);
    // The colour lookups of the next run are made and both counts of each of its pixels asked for
    // before this run learns, so the fetches overlap instead of each pixel waiting on its own.
    int32_t shown[2][kRun];
    auto fetchRun = [&](int32_t inStart) {
      const int32_t end = std::min(mWidth, inStart + kRun);
      int32_t* run = shown[(inStart / kRun) & 1];
      for (int32_t x = inStart; x < end; ++x) {
        const int32_t i = nearest[CellOf(colour[3 * x], colour[3 * x + 1], colour[3 * x + 2])];
        run[x - inStart] = i;
        const CountStamp* block = blocks + size_t(x) * 256;
        __builtin_prefetch(block + i, 1);
        __builtin_prefetch(block + index[x], 1);
      }
    };
    fetchRun(0);
    for (int32_t start = 0; start < mWidth; start += kRun) {
      const int32_t end = std::min(mWidth, start + kRun);
      if (end < mWidth) fetchRun(end);
      const int32_t* run = shown[(start / kRun) & 1];
      for (int32_t x = start; x < end; ++x) {
        CountStamp* block = blocks + size_t(x) * 256;
        const int m = mask[x];
        const int i = run[x - start];
        int g = index[x];
        CountStamp& shownEntry = block[i];
        refresh(shownEntry);
        shownEntry.mCount = shownEntry.mCount > kMaxCount - (255 - m) ? kMaxCount : shownEntry.mCount + (255 - m);
        CountStamp& learned = block[g];
        refresh(learned);
        if (learned.mCount < shownEntry.mCount) {
          g = i;
          index[x] = uint8_t(i);
        }
        foreground[i] += m;
        background[i] += 255 - m;
        int out = table[g * 256 + i];
        if (m >= 128 && out < 128 && mPersonColour[g]) out = 128;
        output[x] = uint8_t(out);
      }
    }
  });
  std::lock_guard<std::mutex> lock(mMergeLock);
  for (int i = 0; i < 256; ++i) {
    mFrameForeground[i] += foreground[i];
    mFrameBackground[i] += background[i];
  }
}

void PalettizedBackgroundModel::RenderBackground(Image& outImage) {
  if (mWidth <= 0 || mHeight <= 0 || !mBackgroundIndex.IsValid()) {
    outImage.Reset();
    return;
  }
  outImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  if (outImage.GetPixels() == nullptr) return;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* index = mBackgroundIndex.GetRow(y);
    uint8_t* row = outImage.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) std::memcpy(row + 3 * x, mPalette[index[x]], 3);
  }
}

}  // namespace vek::gfx
