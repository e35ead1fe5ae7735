#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAlphaResize.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {
const bool kHaveAVX2 = CpuHasAVX2();
}  // namespace

template <int N>
void ThreadedAlphaResize<N>::MarkEdgeCells(const Image& inMatte, std::vector<uint8_t>& outMarks, uint8_t inLowThreshold,
                                           uint8_t inHighThreshold) {
  const int32_t w = int32_t(inMatte.GetWidth()), h = int32_t(inMatte.GetHeight());
  uint8_t classes[256];
  for (int v = 0; v < 256; ++v) classes[v] = v <= inLowThreshold ? 0 : v < inHighThreshold ? 1 : 2;
  std::vector<uint8_t> edge(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = inMatte.GetRow(y);
    const uint8_t* up = y > 0 ? inMatte.GetRow(y - 1) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t c = classes[row[x]];
      edge[size_t(y) * size_t(w) + size_t(x)] =
          c == 1 || (x > 0 && c != classes[row[x - 1]]) || (up && c != classes[up[x]]);
    }
  }
  // Horizontal: an edge cell within columns x - (R - 1) .. x + R; then vertical within y - R .. y + R.
  std::vector<uint8_t> across(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* e = &edge[size_t(y) * size_t(w)];
    for (int32_t x = 0; x < w; ++x) {
      uint8_t mark = 0;
      for (int32_t u = std::max(0, x - (R - 1)); u <= std::min(w - 1, x + R) && !mark; ++u) mark = e[u];
      across[size_t(y) * size_t(w) + size_t(x)] = mark;
    }
  }
  outMarks.assign(size_t(w) * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t mark = 0;
      for (int32_t v = std::max(0, y - R); v <= std::min(h - 1, y + R) && !mark; ++v)
        mark = across[size_t(v) * size_t(w) + size_t(x)];
      outMarks[size_t(y) * size_t(w) + size_t(x)] = mark;
    }
}

template <int N>
ThreadedAlphaResize<N>::ThreadedAlphaResize(const Image& inGuide, const Image& inColour, const Image& inMatte,
                                            uint8_t inLowThreshold, uint8_t inHighThreshold, int inSmoothingRadius,
                                            Image& ioOutput) {
  mWidth = int32_t(inGuide.GetWidth());
  mHeight = int32_t(inGuide.GetHeight());
  mMatteWidth = int32_t(inMatte.GetWidth());
  mMatteHeight = int32_t(inMatte.GetHeight());
  if (mMatteWidth == 0 || mMatteHeight == 0) return;
  mGuide = inGuide.GetPixels();
  mGuideStride = inGuide.GetStride();
  mMatte = inMatte.GetPixels();
  mMatteStride = inMatte.GetStride();
  mOutput = ioOutput.GetWritablePixels();
  mOutputStride = ioOutput.GetStride();
  if (!mGuide || !mMatte || !mOutput || !inColour.GetPixels()) return;
  mScaleX = mWidth / mMatteWidth;
  mScaleY = mHeight / mMatteHeight;
  mColumnStart.resize(size_t(mMatteWidth));
  mColumnCount.resize(size_t(mMatteWidth));
  for (int32_t x = 0; x < mMatteWidth; ++x) {
    mColumnStart[size_t(x)] = int32_t(int64_t(mWidth) * x / mMatteWidth);
    mColumnCount[size_t(x)] = int32_t(int64_t(mWidth) * (x + 1) / mMatteWidth) - mColumnStart[size_t(x)];
  }
  mRowStart.resize(size_t(mMatteHeight));
  mRowCount.resize(size_t(mMatteHeight));
  for (int32_t y = 0; y < mMatteHeight; ++y) {
    mRowStart[size_t(y)] = int32_t(int64_t(mHeight) * y / mMatteHeight);
    mRowCount[size_t(y)] = int32_t(int64_t(mHeight) * (y + 1) / mMatteHeight) - mRowStart[size_t(y)];
  }

  MarkEdgeCells(inMatte, mMarks, inLowThreshold, inHighThreshold);

  // Colour and matte with a border of magenta, matte 0, so the neighbour lookups need no tests.
  mPaddedWidth = mMatteWidth + 2 * R;
  const int32_t paddedHeight = mMatteHeight + 2 * R;
  mPadded.resize(size_t(mPaddedWidth) * size_t(paddedHeight) * 4);
  for (size_t i = 0; i < mPadded.size(); i += 4) mPadded[i] = 255, mPadded[i + 1] = 0, mPadded[i + 2] = 255, mPadded[i + 3] = 0;
  for (int32_t y = 0; y < mMatteHeight; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* matte = inMatte.GetRow(y);
    uint8_t* cell = &mPadded[(size_t(y + R) * size_t(mPaddedWidth) + R) * 4];
    for (int32_t x = 0; x < mMatteWidth; ++x, cell += 4) {
      cell[0] = colour[x * 3], cell[1] = colour[x * 3 + 1], cell[2] = colour[x * 3 + 2], cell[3] = matte[x];
    }
  }

  // Spatial weights of the four block shapes, in 32-bit reals.
  for (int t = 0; t < 4; ++t) {
    const int32_t J = mScaleX + (t % 2), K = mScaleY + (t / 2);
    std::vector<ShapeEntry>& shape = mShapes[t];
    shape.resize(size_t(J) * size_t(K));
    for (int32_t j = 0; j < K; ++j)
      for (int32_t k = 0; k < J; ++k) {
        ShapeEntry& entry = shape[size_t(j) * size_t(J) + size_t(k)];
        entry.mOffset = j * mWidth + k;
        std::fill(std::begin(entry.mWeights), std::end(entry.mWeights), 0);
        for (int l = -R; l <= R; ++l)
          for (int m = -R; m <= R; ++m) {
            const float dx = std::fabs(float(k) - (float(m) + 0.5f) * float(J) + 0.5f) * (float(K) / float(J));
            const float dy = std::fabs(float(j) - (float(l) + 0.5f) * float(K) + 0.5f);
            const float d = std::max(dx, dy);
            const float full = float(R * K);
            entry.mWeights[(l + R) * N + (m + R)] =
                full > d ? kFullWeight : int32_t(std::trunc((1.0f - (d - full) / (0.5f * float(K))) * kRampFactor));
          }
        entry.mWeightSum = 0;
        for (int i = 0; i < N * N; ++i) entry.mWeightSum += entry.mWeights[i];
      }
  }
  for (int l = -R; l <= R; ++l)
    for (int m = -R; m <= R; ++m) mNeighbourOffsets[(l + R) * N + (m + R)] = l * mPaddedWidth + m;

  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedAlphaResize::ResizeRows);

  if (inSmoothingRadius == 0) return;
  int32_t radius = inSmoothingRadius;
  if (mWidth > 640) radius = int32_t(std::trunc(double(float(mWidth) * float(inSmoothingRadius) / 640.0f) + 0.5));
  // Summed-area table of s(v) = clamp(2v - 128, 0, 255) over the guided result; unsigned
  // arithmetic keeps window differences exact whatever the picture's size.
  const size_t stride = size_t(mWidth) + 1;
  // The table is kept by the calling thread between frames (a frame's is megabytes, which the heap
  // would map and fault in afresh each time); every entry is written below, the zero row and
  // column first.
  thread_local std::vector<uint32_t> tSums;
  if (tSums.size() < stride * size_t(mHeight + 1)) tSums.resize(stride * size_t(mHeight + 1));
  mSums = tSums.data();
  std::fill(mSums, mSums + stride, 0u);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* row = mOutput + int64_t(y) * mOutputStride;
    const uint32_t* above = mSums + size_t(y) * stride + 1;
    uint32_t* sums = mSums + size_t(y + 1) * stride;
    sums[0] = 0;
    ++sums;
    uint32_t running = 0;
    for (int32_t x = 0; x < mWidth; ++x) {
      running += uint32_t(std::clamp(2 * int(row[x]) - 128, 0, 255));
      sums[x] = above[x] + running;
    }
  }
  mColumnWindows.resize(size_t(mWidth));
  for (int32_t x = 0; x < mWidth; ++x) {
    Window& window = mColumnWindows[size_t(x)];
    window.mFirst = std::max(0, x - radius);
    window.mEnd = std::min(mWidth, x + radius + 1);
    window.mCount = window.mEnd - window.mFirst;
  }
  mRowWindows.resize(size_t(mHeight));
  for (int32_t y = 0; y < mHeight; ++y) {
    Window& window = mRowWindows[size_t(y)];
    window.mFirst = std::max(0, y - radius);
    window.mEnd = std::min(mHeight, y + radius + 1);
    window.mCount = window.mEnd - window.mFirst;
  }
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedAlphaResize::SmoothRows);
}

namespace {

// One guided pixel from its cell's neighbourhood, its spatial weights (and their sum) and its guide
// colour: the loops run over whole vectors of lanes. Built into the plain block kernel and its
// AVX2 twin alike, so both give the same bytes.
template <int kLanes>
__attribute__((always_inline)) inline uint8_t GuidedPixelOf(const int32_t (&inColour)[3][kLanes],
                                                             const int32_t* inAlpha, const int32_t* inWeights,
                                                             int32_t inWeightSum, const uint8_t* inGuide) {
  const int32_t g0 = inGuide[0], g1 = inGuide[1], g2 = inGuide[2];
  int32_t distances[kLanes];
  int32_t weighted = 0;
  for (int i = 0; i < kLanes; ++i) {
    distances[i] = std::abs(g0 - inColour[0][i]) + std::abs(g1 - inColour[1][i]) + std::abs(g2 - inColour[2][i]);
    weighted += inWeights[i] * distances[i];
  }
  const int32_t reference = weighted / inWeightSum + 32;
  int32_t sum = 0, total = 0;
  for (int i = 0; i < kLanes; ++i) {
    const int32_t v = std::max(reference - distances[i], 1) * inWeights[i];
    sum += v * inAlpha[i];
    total += v;
  }
  return total == 0 ? 0 : uint8_t(sum / total);
}

}  // namespace

template <int N>
void ThreadedAlphaResize<N>::GuidedBlock(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ, int32_t inK,
                                         const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock,
                                         int64_t inOutputStride) {
  for (int32_t j = 0; j < inK; ++j)
    for (int32_t k = 0; k < inJ; ++k) {
      const ShapeEntry& shape = inShape[j * inJ + k];
      outBlock[j * inOutputStride + k] = GuidedPixelOf<kLanes>(inCells.mColour, inCells.mAlpha, shape.mWeights,
                                                               shape.mWeightSum, inGuide + j * inGuideStride + 3 * k);
    }
}

template <int N>
VEK_AVX2 void ThreadedAlphaResize<N>::GuidedBlockAVX2(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ,
                                                      int32_t inK, const uint8_t* inGuide, int64_t inGuideStride,
                                                      uint8_t* outBlock, int64_t inOutputStride) {
  for (int32_t j = 0; j < inK; ++j)
    for (int32_t k = 0; k < inJ; ++k) {
      const ShapeEntry& shape = inShape[j * inJ + k];
      outBlock[j * inOutputStride + k] = GuidedPixelOf<kLanes>(inCells.mColour, inCells.mAlpha, shape.mWeights,
                                                               shape.mWeightSum, inGuide + j * inGuideStride + 3 * k);
    }
}

template <int N>
void ThreadedAlphaResize<N>::ResizeRows(int) {
  for (int32_t y = AtomicIncrement(mRowCounter); y < mMatteHeight; y = AtomicIncrement(mRowCounter)) {
    const uint8_t* matte = mMatte + int64_t(y) * mMatteStride;
    const uint8_t* marks = &mMarks[size_t(y) * size_t(mMatteWidth)];
    const int32_t cy = mRowStart[size_t(y)], K = mRowCount[size_t(y)];
    for (int32_t x = 0; x < mMatteWidth; ++x) {
      const int32_t cx = mColumnStart[size_t(x)], J = mColumnCount[size_t(x)];
      if (!marks[x]) {
        for (int32_t j = 0; j < K; ++j) std::memset(mOutput + int64_t(cy + j) * mOutputStride + cx, matte[x], size_t(J));
        continue;
      }
      const std::vector<ShapeEntry>& shape = mShapes[(J - mScaleX) + 2 * (K - mScaleY)];
      // The cell's neighbourhood once for all its block's pixels, laid out so the loops over the
      // lanes run as vectors; padding lanes hold 0 and weigh 0.
      const uint8_t* centre = &mPadded[(size_t(y + R) * size_t(mPaddedWidth) + size_t(x + R)) * 4];
      Cells cells{};
      for (int i = 0; i < N * N; ++i) {
        const uint8_t* p = centre + mNeighbourOffsets[i] * 4;
        cells.mColour[0][i] = p[0], cells.mColour[1][i] = p[1], cells.mColour[2][i] = p[2], cells.mAlpha[i] = p[3];
      }
      const uint8_t* guide = mGuide + int64_t(cy) * mGuideStride + int64_t(cx) * 3;
      uint8_t* out = mOutput + int64_t(cy) * mOutputStride + cx;
      if (kHaveAVX2)
        GuidedBlockAVX2(cells, shape.data(), J, K, guide, mGuideStride, out, mOutputStride);
      else
        GuidedBlock(cells, shape.data(), J, K, guide, mGuideStride, out, mOutputStride);
    }
  }
}

template <int N>
void ThreadedAlphaResize<N>::SmoothRows(int) {
  const size_t stride = size_t(mWidth) + 1;
  for (int32_t y = AtomicIncrement(mRowCounter); y < mMatteHeight; y = AtomicIncrement(mRowCounter)) {
    const uint8_t* marks = &mMarks[size_t(y) * size_t(mMatteWidth)];
    const int32_t cy = mRowStart[size_t(y)], K = mRowCount[size_t(y)];
    for (int32_t x = 0; x < mMatteWidth; ++x) {
      if (!marks[x]) continue;
      const int32_t cx = mColumnStart[size_t(x)], J = mColumnCount[size_t(x)];
      for (int32_t Y = cy; Y < cy + K; ++Y) {
        const Window& rows = mRowWindows[size_t(Y)];
        const uint32_t* top = mSums + size_t(rows.mFirst) * stride;
        const uint32_t* bottom = mSums + size_t(rows.mEnd) * stride;
        uint8_t* out = mOutput + int64_t(Y) * mOutputStride;
        for (int32_t X = cx; X < cx + J; ++X) {
          const Window& columns = mColumnWindows[size_t(X)];
          const uint32_t sum = bottom[columns.mEnd] - bottom[columns.mFirst] - top[columns.mEnd] + top[columns.mFirst];
          out[X] = uint8_t(sum / uint32_t(columns.mCount * rows.mCount));
        }
      }
    }
  }
}

template class ThreadedAlphaResize<3>;
template class ThreadedAlphaResize<5>;
template class ThreadedAlphaResize<7>;
template class ThreadedAlphaResize<9>;

}  // namespace vek::gfx
