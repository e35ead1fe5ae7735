#include "unit_webcam_service/output/RecolourFGHoleImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

template <int N>
void RecolourFGHoleImpl<N>::Reallocate(int32_t inWidth, int32_t inHeight) {
  mWidth = inWidth;
  mHeight = inHeight;
  mPoints.assign(size_t(inWidth) * size_t(inHeight), Point{0, 0});
  // 5 x 5 windows clipped to the picture.
  mColumnFirst.resize(size_t(inWidth));
  mColumnEnd.resize(size_t(inWidth));
  for (int32_t x = 0; x < inWidth; ++x) {
    mColumnFirst[size_t(x)] = std::max(x - 2, 0);
    mColumnEnd[size_t(x)] = std::min(x + 3, inWidth);
  }
  mRowFirst.resize(size_t(inHeight));
  mRowEnd.resize(size_t(inHeight));
  for (int32_t y = 0; y < inHeight; ++y) {
    mRowFirst[size_t(y)] = std::max(y - 2, 0);
    mRowEnd[size_t(y)] = std::min(y + 3, inHeight);
  }
}

template <int N>
void RecolourFGHoleImpl<N>::Apply(Image& ioColour, Image& ioMask) {
  if (!ioColour.IsValid() || !ioMask.IsValid()) return;
  if (ioColour.GetWidth() != ioMask.GetWidth() || ioColour.GetHeight() != ioMask.GetHeight()) return;
  if (ioColour.GetBytesPerPixel() != N || ioMask.GetBytesPerPixel() != 1) return;
  if (ioColour.GetStride() != int32_t(ioColour.GetWidth()) * N || ioMask.GetStride() != int32_t(ioMask.GetWidth()))
    return;
  const int32_t width = int32_t(ioColour.GetWidth());
  const int32_t height = int32_t(ioColour.GetHeight());
  if (width != mWidth || height != mHeight) Reallocate(width, height);
  mColour = ioColour.GetWritablePixels();
  mMask = ioMask.GetWritablePixels();
  if (mColour == nullptr || mMask == nullptr) return;

  // Ring 1: the scan only reads, so rows scanned at once see the same mask; marking follows.
  mCursor.store(0);
  mCount.store(0);
  // A light row, counted one a pixel.
  RunJobOnPool(*this, &RecolourFGHoleImpl::EdgeRows, nullptr, int64_t(width) * height);
  mRingStart[0] = 0;
  mRingStart[1] = mCount.load();
  for (int32_t i = 0; i < mRingStart[1]; ++i) mMask[size_t(mPoints[size_t(i)].mY) * size_t(width) + size_t(mPoints[size_t(i)].mX)] = 1;

  // Rings 2 to 4 grow through 255 only, in list order.
  int32_t end = mRingStart[1];
  for (int k = 2; k <= kRings; ++k) {
    const int32_t from = mRingStart[k - 2];
    const int32_t to = mRingStart[k - 1];
    for (int32_t i = from; i < to; ++i) {
      const Point p = mPoints[size_t(i)];
      const Point neighbours[4] = {{p.mX - 1, p.mY}, {p.mX, p.mY - 1}, {p.mX + 1, p.mY}, {p.mX, p.mY + 1}};
      for (const Point& q : neighbours) {
        if (q.mX < 0 || q.mY < 0 || q.mX >= width || q.mY >= height) continue;
        uint8_t& m = mMask[size_t(q.mY) * size_t(width) + size_t(q.mX)];
        if (m != 255) continue;
        m = uint8_t(k);
        mPoints[size_t(end++)] = q;
      }
    }
    mRingStart[k] = end;
  }

  for (mRing = 1; mRing <= kRings; ++mRing) {
    const int32_t n = mRingStart[mRing] - mRingStart[mRing - 1];
    if (n == 0) continue;
    mCursor.store(mRingStart[mRing - 1]);
    mRingEnd = mRingStart[mRing];
    mChunk = std::max(1, n / 16);
    // A point sums its 5 x 5 window: 25 light pixels' work.
    RunJobOnPool(*this, &RecolourFGHoleImpl::RepaintChunks, nullptr, 25 * int64_t(n));
  }
}

template <int N>
void RecolourFGHoleImpl<N>::EdgeRows(int) {
  std::vector<Point> local;
  const int32_t step = RowsPerClaim(mWidth);
  local.reserve(size_t(mWidth));
  for (int32_t first = AtomicAdd(mCursor, step); first < mHeight; first = AtomicAdd(mCursor, step)) {
    local.clear();
    for (int32_t y = first; y < std::min(first + step, mHeight); ++y) {
      const uint8_t* row = mMask + size_t(y) * size_t(mWidth);
      const uint8_t* up = y > 0 ? row - mWidth : nullptr;
      const uint8_t* down = y + 1 < mHeight ? row + mWidth : nullptr;
      for (int32_t x = 0; x < mWidth; ++x) {
        if (row[x] == 0) continue;
        if ((x > 0 && row[x - 1] == 0) || (up && up[x] == 0) || (x + 1 < mWidth && row[x + 1] == 0) ||
            (down && down[x] == 0))
          local.push_back(Point{x, y});
      }
    }
    if (local.empty()) continue;
    const int32_t at = AtomicAdd(mCount, int32_t(local.size()));
    std::copy(local.begin(), local.end(), mPoints.begin() + at);
  }
}

template <int N>
void RecolourFGHoleImpl<N>::RepaintChunks(int) {
  const int ring = mRing;
  for (int32_t first = AtomicAdd(mCursor, mChunk); first < mRingEnd; first = AtomicAdd(mCursor, mChunk)) {
    const int32_t last = std::min(first + mChunk, mRingEnd);
    for (int32_t i = first; i < last; ++i) {
      const Point p = mPoints[size_t(i)];
      int32_t sum[3] = {0, 0, 0};
      int32_t count = 0;
      for (int32_t y = mRowFirst[size_t(p.mY)]; y < mRowEnd[size_t(p.mY)]; ++y) {
        const uint8_t* maskRow = mMask + size_t(y) * size_t(mWidth);
        const uint8_t* colourRow = mColour + size_t(y) * size_t(mWidth) * N;
        for (int32_t x = mColumnFirst[size_t(p.mX)]; x < mColumnEnd[size_t(p.mX)]; ++x) {
          if (maskRow[x] >= ring) continue;
          const uint8_t* c = colourRow + size_t(x) * N;
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
          ++count;
        }
      }
      if (count == 0) continue;
      uint8_t* c = mColour + (size_t(p.mY) * size_t(mWidth) + size_t(p.mX)) * N;
      c[0] = uint8_t(sum[0] / count);
      c[1] = uint8_t(sum[1] / count);
      c[2] = uint8_t(sum[2] / count);
    }
  }
}

template class RecolourFGHoleImpl<3>;
template class RecolourFGHoleImpl<4>;

std::unique_ptr<RecolourFGHole> CreateRecolourFGHoleRGB() {
  return std::unique_ptr<RecolourFGHole>(new (std::nothrow) RecolourFGHoleImpl<3>());
}
std::unique_ptr<RecolourFGHole> CreateRecolourFGHoleRGBA() {
  return std::unique_ptr<RecolourFGHole>(new (std::nothrow) RecolourFGHoleImpl<4>());
}

}  // namespace vek::gfx
