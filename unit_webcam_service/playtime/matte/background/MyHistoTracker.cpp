#include "unit_webcam_service/playtime/matte/background/MyHistoTracker.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// The path search keeps the mapping within -10 .. +9 of the diagonal.
constexpr int kBandBelow = 10;
constexpr int kBandAbove = 10;
static_assert(kBandBelow + kBandAbove == 20);
// A window of 7 values counts as a peak only above this many pixels.
constexpr int64_t kMinimumPeak = 16;

}  // namespace

std::unique_ptr<HistoTracker> CreateHistoTracker() {
  return std::unique_ptr<HistoTracker>(new (std::nothrow) MyHistoTracker());
}

MyHistoTracker::MyHistoTracker() {
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) mTables[k][v] = uint8_t(v);
}

void MyHistoTracker::Track(const ImageView<vekBGR>& inPrevious, const ImageView<vekBGR>& inCurrent,
                           bool inPerChannel, int inMode) {
  const int32_t width = inPrevious.GetWidth();
  const int32_t height = inPrevious.GetHeight();
  if (inPrevious.GetPixels() == nullptr || inCurrent.GetPixels() == nullptr || width <= 0 || height <= 0 ||
      inCurrent.GetWidth() < width || inCurrent.GetHeight() < height)
    return;
  mMode = inMode;
  const bool averaging = inMode == 1;

  if (averaging && !mAveraged.GetDescriptor().Matches(uint32_t(width), uint32_t(height), PixelFormat_RGB)) {
    // The running mean starts again from the previous frame whenever the size changes.
    mAveraged.Allocate(uint32_t(width), uint32_t(height), PixelFormat_RGB);
    if (!mAveraged.IsValid()) return;
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(mAveraged.GetWritableRow(y), inPrevious.GetRow(y), size_t(width) * 3);
  }
  const ImageView<vekBGR> source = averaging ? ImageView<vekBGR>::Writable(mAveraged) : inPrevious;
  if (averaging) {
    CountPairs(source, inCurrent, inPerChannel);
  } else {
    CountBandPairs(source, inCurrent, inPerChannel);
  }

  int32_t sum = BuildHistoMapping(0, mTables[0]);
  if (inPerChannel) {
    sum += BuildHistoMapping(1, mTables[1]);
    sum += BuildHistoMapping(2, mTables[2]);
  } else {
    std::memcpy(mTables[1], mTables[0], 256);
    std::memcpy(mTables[2], mTables[0], 256);
    sum = int32_t(double(sum) * 3.0);
  }
  mChange = double(sum) / 768.0;

  if (averaging) {
    mCurrent = inCurrent;
    mAveragedView = source;
    mRowCounter.store(0);
    // Three table lookups and a mean a pixel: a light blend.
    RunJobOnPool(*this, &MyHistoTracker::BlendAveragedRows, nullptr, int64_t(source.GetWidth()) * source.GetHeight());
  }
}

void MyHistoTracker::CountPairs(const ImageView<vekBGR>& inSource, const ImageView<vekBGR>& inCurrent,
                                bool inPerChannel) {
  // Each byte position counts into a histogram of its own, so neighbouring pixels of one colour
  // do not queue on one counter; the shared form then adds the three together.
  std::memset(mHistograms, 0, sizeof(mHistograms));
  int32_t* h0 = mHistograms[0];
  int32_t* h1 = mHistograms[1];
  int32_t* h2 = mHistograms[2];
  const int32_t width = inSource.GetWidth();
  const int32_t height = inSource.GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = inSource.GetRow(y);
    const uint8_t* c = inCurrent.GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += 3, c += 3) {
      ++h0[(p[0] << 8) | c[0]];
      ++h1[(p[1] << 8) | c[1]];
      ++h2[(p[2] << 8) | c[2]];
    }
  }
  if (!inPerChannel) {
    for (int i = 0; i < 65536; ++i) h0[i] += h1[i] + h2[i];
  }
}

void MyHistoTracker::CountBandPairs(const ImageView<vekBGR>& inSource, const ImageView<vekBGR>& inCurrent,
                                    bool inPerChannel) {
  std::memset(mBands, 0, sizeof(mBands));
  int32_t* b0 = mBands[0];
  int32_t* b1 = mBands[1];
  int32_t* b2 = mBands[2];
  const int32_t width = inSource.GetWidth();
  const int32_t height = inSource.GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = inSource.GetRow(y);
    const uint8_t* c = inCurrent.GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += 3, c += 3) {
      const unsigned d0 = unsigned(c[0] - p[0] + kBandBelow);
      const unsigned d1 = unsigned(c[1] - p[1] + kBandBelow);
      const unsigned d2 = unsigned(c[2] - p[2] + kBandBelow);
      ++b0[d0 < unsigned(kBandWidth) ? p[0] * kBandWidth + int(d0) : kBandSize];
      ++b1[d1 < unsigned(kBandWidth) ? p[1] * kBandWidth + int(d1) : kBandSize];
      ++b2[d2 < unsigned(kBandWidth) ? p[2] * kBandWidth + int(d2) : kBandSize];
    }
  }
  if (!inPerChannel) {
    for (int i = 0; i < kBandSize; ++i) b0[i] += b1[i] + b2[i];
  }
}

int32_t MyHistoTracker::BuildHistoMapping(int inIndex, uint8_t* outTable) {
  return mMode == 1 ? BuildPeakMapping(mHistograms[inIndex], outTable) : BuildPathMapping(mBands[inIndex], outTable);
}

int32_t MyHistoTracker::BuildPathMapping(const int32_t* inBand, uint8_t* outTable) {
  // Count of previous value i and current value k, for k within the band of i.
  const auto count = [inBand](int inI, int inK) { return inBand[inI * kBandWidth + inK - inI + kBandBelow]; };
  for (int k = 0; k < kBandAbove; ++k) {
    mScore[k] = count(0, k);
    mBackPointer[k] = k;
  }
  for (int i = 1; i < 256; ++i) {
    const int first = std::max(i - kBandBelow, 0);
    const int end = std::min(i + kBandAbove, 256);
    const int previousFirst = std::max(i - 1 - kBandBelow, 0);
    const int previousLast = std::min(i - 1 + kBandAbove, 256) - 1;
    const int32_t* previousScore = mScore + (i - 1) * 256;
    for (int k = first; k < end; ++k) {
      // Never falls, rises by at most 2 a step; a step of exactly 1 earns a point.
      int32_t best = -1;
      int bestColumn = std::max(k - 2, previousFirst);
      for (int m = std::max(k - 2, previousFirst); m <= std::min(k, previousLast); ++m) {
        const int32_t value = previousScore[m] + (m == k - 1 ? 1 : 0);
        if (value > best) {
          best = value;
          bestColumn = m;
        }
      }
      mScore[i * 256 + k] = count(i, k) + best;
      mBackPointer[i * 256 + k] = bestColumn;
    }
  }
  int endColumn = 256 - kBandBelow - 1;
  for (int k = endColumn + 1; k < 256; ++k)
    if (mScore[255 * 256 + k] > mScore[255 * 256 + endColumn]) endColumn = k;
  outTable[255] = uint8_t(endColumn);
  for (int i = 254; i >= 0; --i) outTable[i] = uint8_t(mBackPointer[(i + 1) * 256 + outTable[i + 1]]);
  int32_t sum = 0;
  for (int i = 0; i < 255; ++i) sum += i - int32_t(outTable[i]);
  return sum;
}

int32_t MyHistoTracker::BuildPeakMapping(const int32_t* inHistogram, uint8_t* outTable) {
  // Peaks padded by three entries of 0 before and 255 after for the seven-tap kernel.
  int32_t padded[256 + 6];
  for (int j = 0; j < 3; ++j) {
    padded[j] = 0;
    padded[259 + j] = 255;
  }
  for (int i = 0; i < 256; ++i) {
    const int32_t* row = inHistogram + i * 256;
    // Window of l = k - 3 .. k + 3, the ends repeating the first and the last count.
    int64_t window = 0;
    for (int l = -3; l <= 3; ++l) window += row[std::clamp(l, 0, 255)];
    int64_t bestWindow = kMinimumPeak;
    int peak = i;
    for (int k = 0; k < 256; ++k) {
      if (window > bestWindow) {
        bestWindow = window;
        peak = k;
      }
      window += row[std::min(k + 4, 255)] - row[std::max(k - 3, 0)];
    }
    padded[i + 3] = peak;
  }
  int32_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    const int32_t* centre = padded + i + 3;
    // The order of the single-precision sum decides which entries truncate one lower.
    float value = (float(centre[-2] + centre[2]) * 0.12f + float(centre[-3] + centre[3]) * 0.06f) +
                  float(centre[-1] + centre[1]) * 0.2f;
    value = value + float(centre[0]) * 0.24f;
    const int entry = std::clamp(int(value), 0, 255);
    outTable[i] = uint8_t(entry);
    sum += entry > i ? entry - i : i - entry;
  }
  return sum * 256;
}

void MyHistoTracker::BlendAveragedRows(int) {
  const ImageView<vekBGR>& averaged = mAveragedView;
  const int32_t width = averaged.GetWidth();
  const int32_t height = averaged.GetHeight();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mRowCounter, height, step, [&](int32_t y) {
    uint8_t* a = averaged.GetRow(y);
    const uint8_t* c = mCurrent.GetRow(y);
    for (int32_t x = 0; x < width * 3; x += 3) {
      a[x] = uint8_t((mTables[0][a[x]] + c[x]) >> 1);
      a[x + 1] = uint8_t((mTables[1][a[x + 1]] + c[x + 1]) >> 1);
      a[x + 2] = uint8_t((mTables[2][a[x + 2]] + c[x + 2]) >> 1);
    }
  });
}

void MyHistoTracker::Apply(const ImageView<vekBGR>& ioView) const {
  if (ioView.GetPixels() == nullptr) return;
  const int32_t width = ioView.GetWidth();
  for (int32_t y = 0; y < ioView.GetHeight(); ++y) {
    uint8_t* p = ioView.GetRow(y);
    for (int32_t x = 0; x < width * 3; x += 3) {
      p[x] = mTables[0][p[x]];
      p[x + 1] = mTables[1][p[x + 1]];
      p[x + 2] = mTables[2][p[x + 2]];
    }
  }
}

}  // namespace vek::gfx
