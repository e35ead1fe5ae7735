#include "unit_webcam_service/playtime/motion/cues/CalcBackForegroundProb.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/motion/cues/FloatRows.h"
#include "unit_webcam_service/playtime/motion/cues/ProbabilityRowKernels.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

namespace {

constexpr int kWindowRadius = 2;         // the difference window is 5 x 5
constexpr int32_t kSmallMargin = 3;
constexpr int32_t kSmallestInside = 100;  // pixels inside the margin before it is lowered
constexpr int kSmallFrameWidth = 300;     // up to this width the measures window is 3 x 3
constexpr int kMeasureClaimRows = 16;     // the fewest rows a claim of the measures pass takes
constexpr int kMeasureCount = 5;          // E, S, Sxx, Sxy, Syy

bool IsFrameFormat(int32_t inFormat) { return inFormat == PixelFormat_RGB || inFormat == PixelFormat_UInt8; }

size_t JobSlots() { return size_t(std::max(WorkerPool::GetWorkerCount(), 1)); }

}  // namespace

CalcBackForegroundProb::CalcBackForegroundProb() = default;

CalcBackForegroundProb::~CalcBackForegroundProb() = default;

bool CalcBackForegroundProb::SetSize(int32_t inWidth, int32_t inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) {
    mReady = true;
    return true;
  }
  mWidth = inWidth;
  mHeight = inHeight;
  mRegionX0 = 0;
  mRegionY0 = 0;
  mRegionX1 = inWidth;
  mRegionY1 = inHeight;
  if (mMargin > kSmallMargin &&
      (int64_t(inWidth) - 2 * int64_t(mMargin)) * (int64_t(inHeight) - 2 * int64_t(mMargin)) < kSmallestInside)
    mMargin = kSmallMargin;
  mReady = true;
  return true;
}

bool CalcBackForegroundProb::Analyse(const Image& inA, const Image& inB, const Image& inGradient, Image& ioOutput) {
  if (!inA.IsValid() || !inB.IsValid()) return false;
  ProfileScope scope("Calc Prob Analyse");
  // Handles of our own: the output may be one of the caller's other images.
  const Image a = inA, b = inB;
  Image gradient = inGradient;
  SetSize(int32_t(a.GetWidth()), int32_t(a.GetHeight()));
  const uint32_t width = uint32_t(mWidth), height = uint32_t(mHeight);
  if (!IsFrameFormat(a.GetFormat()) || b.GetFormat() != a.GetFormat() ||
      !a.GetDescriptor().Matches(width, height) || !b.GetDescriptor().Matches(width, height))
    return false;

  const int32_t outFormat = ioOutput.GetFormat();
  const bool outputFits = ioOutput.IsValid() &&
                          (outFormat == PixelFormat_Float32 || outFormat == PixelFormat_UInt8) &&
                          ioOutput.GetDescriptor().Matches(width, height);
  if (!outputFits) {
    ioOutput = Image(width, height, PixelFormat_Float32);
    if (!ioOutput.IsValid()) return false;
  }

  // Only a gradient of the frames' size and format can be read pixel for pixel with them.
  if (!gradient.IsValid() || !gradient.GetDescriptor().Matches(width, height, PixelFormat_RGB32f)) {
    if (!mGradient) mGradient.reset(new (std::nothrow) ImageGradient1D());
    if (!mGradient) return false;
    mGradient->Compute(a, mOwnGradient, 0);
    if (!mOwnGradient.IsValid() || !mOwnGradient.GetDescriptor().Matches(width, height, PixelFormat_RGB32f))
      return false;
    gradient = mOwnGradient;
  }
  mGradientInUse = &gradient;
  bool done = CalcFrameDifference(a, b, mDifference) && CalcMeasures(gradient, mDifference, mMeasures) &&
              CalcProbability(mMeasures, ioOutput);
  mGradientInUse = nullptr;
  return done;
}

bool CalcBackForegroundProb::CalcFrameDifference(const Image& inA, const Image& inB, Image& ioDifference) {
  ProfileScope scope("calcFrameDifference");
  if (inA.GetFormat() != inB.GetFormat() || !IsFrameFormat(inA.GetFormat())) return false;
  if (!inA.IsValid() || !inB.GetDescriptor().Matches(inA.GetWidth(), inA.GetHeight())) return false;
  const uint32_t width = inA.GetWidth(), height = inA.GetHeight();
  // The pass leaves the margin unwritten while the measures read it: new storage starts as "no
  // difference" rather than whatever the allocator held.
  if (ioDifference.Allocate(width, height, PixelFormat_RGB32f)) ioDifference.Clear();
  if (!ioDifference.GetDescriptor().Matches(width, height, PixelFormat_RGB32f)) return false;
  mJobDifferenceOut = ioDifference.GetWritablePixels();
  mJobA = inA.GetPixels();
  mJobB = inB.GetPixels();
  if (mJobDifferenceOut == nullptr || mJobA == nullptr || mJobB == nullptr) return false;
  mJobDifferenceStride = ioDifference.GetStride();
  mJobAStride = inA.GetStride();
  mJobBStride = inB.GetStride();
  mJobChannels = inA.GetFormat() == PixelFormat_RGB ? 3 : 1;
  mJobWidth = int(width);
  mJobHeight = int(height);
  const size_t slots = JobSlots();
  if (mJobSums.size() < slots) mJobSums.resize(slots);
  // Five rows of column sums and a window mean a pixel: some 0.8 ns on one thread, three light
  // pixels' work.
  mJobCursor.store(0);
  mJobStep = RowsPerClaim(3 * int64_t(width));
  RunJobOnPool(*this, &CalcBackForegroundProb::FrameDifferenceRows, nullptr, 3 * int64_t(width) * height);
  return true;
}

void CalcBackForegroundProb::FrameDifferenceRows(int inWorker) {
  const int width = mJobWidth, height = mJobHeight, margin = mMargin, channels = mJobChannels;
  const int xs = std::max(margin, mRegionX0), xe = std::min(mRegionX1, width - margin);
  const int ys = std::max(margin, mRegionY0), ye = std::min(mRegionY1, height - margin);
  if (ys >= ye || xs >= xe) return;

  // Per column, the sums of B - A down the window rows: the row slide then adds and removes whole
  // columns. Integer sums, so the order of adding does not matter.
  const int firstColumn = std::max(xs - kWindowRadius, 0), lastColumn = std::min(xe - 1 + kWindowRadius, width - 1);
  std::vector<int32_t>& scratch = mJobSums[size_t(inWorker)];
  if (scratch.size() < size_t(width) * 3) scratch.resize(size_t(width) * 3);
  int32_t* columns = scratch.data();
#if defined(__x86_64__)
  static const bool avx2 = CpuHasAVX2();
#endif

  // Claims count rows from the band's first.
  ForEachClaimedRow(mJobCursor, ye - ys, mJobStep, [&](int inClaimed) {
    const int y = ys + inClaimed;
    const int top = std::max(y - kWindowRadius, 0), bottom = std::min(y + kWindowRadius, height - 1);
    const int windowRows = bottom - top + 1;
    const int from = firstColumn * channels, to = (lastColumn + 1) * channels;
    for (int wy = top; wy <= bottom; ++wy) {
      const uint8_t* a = mJobA + wy * mJobAStride;
      const uint8_t* b = mJobB + wy * mJobBStride;
      if (wy == top) {
        for (int i = from; i < to; ++i) columns[i] = int32_t(b[i]) - int32_t(a[i]);
      } else {
        for (int i = from; i < to; ++i) columns[i] += int32_t(b[i]) - int32_t(a[i]);
      }
    }

    const DifferenceMeanRow row{columns, channels, width, windowRows,
                                reinterpret_cast<float*>(mJobDifferenceOut + y * mJobDifferenceStride)};
    int done = xs;
#if defined(__x86_64__)
    if (avx2) done = DifferenceMeansAVX2(row, xs, xe);
#endif
    DifferenceMeansPlain(row, done, xe);
  });
}

bool CalcBackForegroundProb::CalcMeasures(const Image& inGradient, const Image& inDifference, Image& ioMeasures) {
  ProfileScope scope("calcMeasures");
  if (!inGradient.IsValid()) return false;
  const uint32_t width = inGradient.GetWidth(), height = inGradient.GetHeight();
  // Both are read pixel for pixel as three floats.
  if (inGradient.GetFormat() != PixelFormat_RGB32f ||
      !inDifference.GetDescriptor().Matches(width, height, PixelFormat_RGB32f))
    return false;
  ioMeasures.Allocate(width, height, PixelFormat_RGB32f);
  if (!ioMeasures.GetDescriptor().Matches(width, height, PixelFormat_RGB32f)) return false;
  mJobMeasures = ioMeasures.GetWritablePixels();
  mJobGradient = inGradient.GetPixels();
  mJobDifference = inDifference.GetPixels();
  if (mJobMeasures == nullptr || mJobGradient == nullptr || mJobDifference == nullptr) return false;
  mJobMeasuresStride = ioMeasures.GetStride();
  mJobGradientStride = inGradient.GetStride();
  mJobDifferenceStride = inDifference.GetStride();
  mJobWidth = int(width);
  mJobHeight = int(height);
  const size_t slots = JobSlots();
  if (mJobRows.size() < slots) mJobRows.resize(slots);
  // Five terms a pixel summed over its window: some 7 ns on one thread with the 5 x 5 window, 24
  // light pixels' work. The 3 x 3 window's frames are small and their 36 bytes a pixel lie in the
  // caller's cache: at 160x120 the pool took 1.2x the caller's time, so they count 3 a pixel.
  const int64_t rowWork = (width <= uint32_t(kSmallFrameWidth) ? 3 : 24) * int64_t(width);
  // A claim not following its worker's last one makes its window's first rows again: claims of
  // 16 rows or more keep that a small share.
  mJobCursor.store(0);
  mJobStep = std::max(RowsPerClaim(rowWork), kMeasureClaimRows);
  RunJobOnPool(*this, &CalcBackForegroundProb::MeasureRows, nullptr, rowWork * height);
  return true;
}

void CalcBackForegroundProb::MeasureRows(int inWorker) {
  const int width = mJobWidth, height = mJobHeight;
  const int r = width <= kSmallFrameWidth ? 1 : 2, span = 2 * r + 1;

  // Each window pixel contributes values of its own position only, so they are made once per row
  // into a ring of span rows padded with r zero columns on each side, and the window sums add them
  // in the window's row-major order. Adding a zero for a pixel outside the image changes no sum
  // (all contributions are at least 0), so the padding stands for the clipped window.
  const size_t padded = size_t(width) + 2 * size_t(r);
  const size_t ringSize = size_t(span) * kMeasureCount * padded;
  std::vector<float>& scratch = mJobRows[size_t(inWorker)];
  const size_t needed = ringSize + (kMeasureCount + 3) * size_t(width);
  if (scratch.size() < needed) scratch.resize(needed);
  float* ring = scratch.data();
  float* sums = ring + ringSize;
  float* measured = sums + kMeasureCount * size_t(width);
  int ringRow[5] = {-1 - span, -1 - span, -1 - span, -1 - span, -1 - span};
#if defined(__x86_64__)
  const bool avx2 = CpuHasAVX2();
#endif

  auto ringQuantity = [&](int inRow, int inQuantity) {
    const int slot = ((inRow % span) + span) % span;
    return ring + (size_t(slot) * kMeasureCount + size_t(inQuantity)) * padded;
  };
  auto fillRow = [&](int inRow) {
    const int slot = ((inRow % span) + span) % span;
    if (ringRow[slot] == inRow) return;
    ringRow[slot] = inRow;
    float* e = ringQuantity(inRow, 0);
    float* s = ringQuantity(inRow, 1);
    float* xx = ringQuantity(inRow, 2);
    float* xy = ringQuantity(inRow, 3);
    float* yy = ringQuantity(inRow, 4);
    if (inRow < 0 || inRow >= height) {
      for (int q = 0; q < kMeasureCount; ++q) std::fill(ringQuantity(inRow, q), ringQuantity(inRow, q) + padded, 0.0f);
      return;
    }
    for (int q = 0; q < kMeasureCount; ++q) {
      float* row = ringQuantity(inRow, q);
      std::fill(row, row + r, 0.0f);
      std::fill(row + r + width, row + padded, 0.0f);
    }
    const ProbabilityPixelTerms terms{reinterpret_cast<const float*>(mJobGradient + inRow * mJobGradientStride),
                                      reinterpret_cast<const float*>(mJobDifference + inRow * mJobDifferenceStride),
                                      width,
                                      e + r,
                                      s + r,
                                      xx + r,
                                      xy + r,
                                      yy + r};
    int done = 0;
#if defined(__x86_64__)
    if (avx2) done = PixelTermsAVX2(terms);
#endif
    PixelTermsPlain(terms, done);
  };

  ForEachClaimedRow(mJobCursor, height, mJobStep, [&](int y) {
    for (int dy = -r; dy <= r; ++dy) fillRow(y + dy);
    for (int q = 0; q < kMeasureCount; ++q) {
      const float* rows[5];
      for (int dy = -r; dy <= r; ++dy) rows[dy + r] = ringQuantity(y + dy, q);
      float* sum = sums + size_t(q) * size_t(width);
      int summed = 0;
#if defined(__x86_64__)
      if (avx2) summed = WindowSumsAVX2(r, rows, sum, width);
#endif
      WindowSumsPlain(r, rows, sum, summed, width);
    }

    const int rows = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
    const ProbabilityMeasureRow row{sums, width, r, rows, measured, measured + width, measured + 2 * size_t(width)};
    int done = 0;
#if defined(__x86_64__)
    if (avx2) done = MeasureRowAVX2(row);
#endif
    MeasureRowPlain(row, done);
    InterleaveRows(row.mWeighted, row.mLower, row.mUpper, width,
                   reinterpret_cast<float*>(mJobMeasures + y * mJobMeasuresStride));
  });
}

bool CalcBackForegroundProb::CalcProbability(const Image& inMeasures, Image& ioOutput) {
  ProfileScope scope("calc back_fore_ground prob");
  if (!inMeasures.IsValid() || inMeasures.GetFormat() != PixelFormat_RGB32f || !ioOutput.IsValid() ||
      !ioOutput.GetDescriptor().Matches(inMeasures.GetWidth(), inMeasures.GetHeight()))
    return false;
  const int32_t format = ioOutput.GetFormat();
  if (format != PixelFormat_UInt8 && format != PixelFormat_Float32) return true;
  const int width = int(inMeasures.GetWidth()), height = int(inMeasures.GetHeight());
  uint8_t* outBase = ioOutput.GetWritablePixels();
  const uint8_t* inBase = inMeasures.GetPixels();
  if (outBase == nullptr || inBase == nullptr) return false;
  const int64_t outStride = ioOutput.GetStride(), inStride = inMeasures.GetStride();
  const bool avx2 = CpuHasAVX2();
  for (int y = 0; y < height; ++y) {
    const float* m = reinterpret_cast<const float*>(inBase + y * inStride);
    uint8_t* bytes = format == PixelFormat_UInt8 ? outBase + y * outStride : nullptr;
    float* floats = bytes ? nullptr : reinterpret_cast<float*>(outBase + y * outStride);
    int done = 0;
#if defined(__x86_64__)
    if (avx2) done = ProbabilityRowAVX2(m, width, bytes, floats);
#endif
    ProbabilityRowPlain(m, done, width, bytes, floats);
  }
  return true;
}

}  // namespace vek::gfx
