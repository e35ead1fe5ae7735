#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringeImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vek::gfx {

template <class C, class A>
void RecolourFringeImpl<C, A>::Reallocate(int32_t inWidth, int32_t inHeight) {
  mWidth = inWidth;
  mHeight = inHeight;
  const size_t pixels = size_t(inWidth) * size_t(inHeight);
  // Content is not kept: every buffer is rewritten before it is read.
  std::vector<RingPoint>().swap(mPoints);
  std::vector<Sample>().swap(mSamples);
  std::vector<uint8_t>().swap(mMarks);
  mPoints.resize(pixels);
  mSamples.resize(pixels);
  mMarks.resize(pixels);
  mRows.resize(size_t(inHeight));
  for (int32_t y = 0; y < inHeight; ++y) mRows[size_t(y)] = RowSlice{y * inWidth, 0};
  // 3 x 3 windows clipped to the picture.
  mColumnFirst.resize(size_t(inWidth));
  mColumnEnd.resize(size_t(inWidth));
  for (int32_t x = 0; x < inWidth; ++x) {
    mColumnFirst[size_t(x)] = std::max(x - 1, 0);
    mColumnEnd[size_t(x)] = std::min(x + 2, inWidth);
  }
  mRowFirst.resize(size_t(inHeight));
  mRowEnd.resize(size_t(inHeight));
  for (int32_t y = 0; y < inHeight; ++y) {
    mRowFirst[size_t(y)] = std::max(y - 1, 0);
    mRowEnd[size_t(y)] = std::min(y + 2, inHeight);
  }
}

template <class C, class A>
void RecolourFringeImpl<C, A>::Apply(Image& ioColour, Image& ioAlpha, RecolourFringeMode inMode) {
  if (!ioColour.IsValid() || !ioAlpha.IsValid()) return;
  if (ioColour.GetWidth() != ioAlpha.GetWidth() || ioColour.GetHeight() != ioAlpha.GetHeight()) return;
  // Other pixel sizes or padded rows would be read as something they are not.
  if (ioColour.GetBytesPerPixel() != kPixelSize || ioAlpha.GetBytesPerPixel() != int(sizeof(A))) return;
  if (ioColour.GetStride() != int32_t(ioColour.GetWidth()) * kPixelSize ||
      ioAlpha.GetStride() != int32_t(ioAlpha.GetWidth()) * int32_t(sizeof(A))) {
    return;
  }
  const int32_t width = int32_t(ioColour.GetWidth());
  const int32_t height = int32_t(ioColour.GetHeight());
  if (width != mWidth || height != mHeight) Reallocate(width, height);

  int32_t ringOne = 0;
  {
    ThreadedAddEdge<A> scan(ioAlpha.GetPixels(), mMarks.data(), width, height, mPoints.data(), &ringOne);
    scan.Run();
  }
  mRingStart[0] = 0;
  mRingStart[1] = ringOne;
  if (ringOne == 0) return;  // no outline: nothing to repaint or cap

  GrowRings(inMode == RecolourFringe_Nearest ? 6 : 4);
  switch (inMode) {
    case RecolourFringe_CapAlpha: {
      uint8_t* alpha = ioAlpha.GetWritablePixels();
      if (alpha != nullptr) CapAlpha(alpha);
      break;
    }
    case RecolourFringe_Nearest: {
      uint8_t* colour = ioColour.GetWritablePixels();
      if (colour != nullptr) Nearest(colour);
      break;
    }
    default: {
      uint8_t* colour = ioColour.GetWritablePixels();
      if (colour != nullptr) Mean(colour);
      break;
    }
  }
}

template <class C, class A>
void RecolourFringeImpl<C, A>::GrowRings(int inRings) {
  int32_t end = mRingStart[1];
  for (int k = 2; k <= inRings; ++k) {
    for (int32_t i = mRingStart[k - 2]; i < mRingStart[k - 1]; ++i) {
      const RingPoint p = mPoints[size_t(i)];
      const RingPoint neighbours[4] = {{p.mX - 1, p.mY}, {p.mX, p.mY - 1}, {p.mX + 1, p.mY}, {p.mX, p.mY + 1}};
      for (const RingPoint& q : neighbours) {
        if (q.mX < 0 || q.mY < 0 || q.mX >= mWidth || q.mY >= mHeight) continue;
        uint8_t& mark = mMarks[size_t(q.mY) * size_t(mWidth) + size_t(q.mX)];
        if (mark != 255) continue;
        mark = uint8_t(k);
        mPoints[size_t(end++)] = q;
      }
    }
    mRingStart[k] = end;
  }
}

template <class C, class A>
void RecolourFringeImpl<C, A>::CapAlpha(uint8_t* ioAlpha) const {
  for (int k = 1; k <= 4; ++k) {
    const uint8_t cap = uint8_t(116 + 4 * k);
    for (int32_t i = mRingStart[k - 1]; i < mRingStart[k]; ++i) {
      const RingPoint p = mPoints[size_t(i)];
      uint8_t& a = ioAlpha[size_t(p.mY) * size_t(mWidth) + size_t(p.mX)];
      a = std::min(a, cap);
    }
  }
}

template <class C, class A>
void RecolourFringeImpl<C, A>::Mean(uint8_t* ioColour) {
  mColour = ioColour;
  // Deepest ring first, so each ring averages colours already pulled in from further inside.
  for (mRing = 4; mRing >= 1; --mRing) {
    const int32_t n = mRingStart[mRing] - mRingStart[mRing - 1];
    if (n == 0) continue;
    mCursor.store(mRingStart[mRing - 1]);
    mRingEnd = mRingStart[mRing];
    mChunk = std::max(1, n / 16);
    // A point sums its 3 x 3 window: 9 light pixels' work.
    RunJobOnPool(*this, &RecolourFringeImpl::RepaintChunks, nullptr, 9 * int64_t(n));
  }
  mColour = nullptr;
}

template <class C, class A>
void RecolourFringeImpl<C, A>::RepaintChunks(int) {
  const int ring = mRing;
  for (int32_t first = AtomicAdd(mCursor, mChunk); first < mRingEnd; first = AtomicAdd(mCursor, mChunk)) {
    const int32_t last = std::min(first + mChunk, mRingEnd);
    for (int32_t i = first; i < last; ++i) {
      const RingPoint p = mPoints[size_t(i)];
      uint8_t* own = mColour + (size_t(p.mY) * size_t(mWidth) + size_t(p.mX)) * kPixelSize;
      int32_t sum[3] = {own[0], own[1], own[2]};
      int32_t count = 1;
      for (int32_t y = mRowFirst[size_t(p.mY)]; y < mRowEnd[size_t(p.mY)]; ++y) {
        const uint8_t* marks = mMarks.data() + size_t(y) * size_t(mWidth);
        const uint8_t* colours = mColour + size_t(y) * size_t(mWidth) * kPixelSize;
        for (int32_t x = mColumnFirst[size_t(p.mX)]; x < mColumnEnd[size_t(p.mX)]; ++x) {
          if (marks[x] <= ring) continue;
          const uint8_t* c = colours + size_t(x) * kPixelSize;
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
          ++count;
        }
      }
      own[0] = uint8_t(sum[0] / count);
      own[1] = uint8_t(sum[1] / count);
      own[2] = uint8_t(sum[2] / count);
    }
  }
}

template <class C, class A>
void RecolourFringeImpl<C, A>::Nearest(uint8_t* ioColour) {
  for (RowSlice& row : mRows) row.mCount = 0;
  // Each pixel of rings 4 to 6 lends the colour just left of it. In column 0 there is none.
  for (int32_t i = mRingStart[3]; i < mRingStart[6]; ++i) {
    const RingPoint p = mPoints[size_t(i)];
    if (p.mX == 0) continue;
    RowSlice& row = mRows[size_t(p.mY)];
    Sample& s = mSamples[size_t(row.mStart + row.mCount++)];
    s.mX = p.mX - 1;
    const uint8_t* c = ioColour + (size_t(p.mY) * size_t(mWidth) + size_t(p.mX - 1)) * kPixelSize;
    for (int b = 0; b < kPixelSize; ++b) s.mColour[b] = c[b];
  }
  for (int32_t i = mRingStart[0]; i < mRingStart[4]; ++i) {
    const RingPoint p = mPoints[size_t(i)];
    uint8_t* own = ioColour + (size_t(p.mY) * size_t(mWidth) + size_t(p.mX)) * kPixelSize;
    const int32_t top = std::max(p.mY - kSampleReach, 0);
    const int32_t bottom = std::min(p.mY + kSampleReach, mHeight - 1);
    int32_t best = 1000000;
    const Sample* winner = nullptr;
    for (int32_t y = top; y <= bottom; ++y) {
      const RowSlice& row = mRows[size_t(y)];
      const Sample* s = mSamples.data() + row.mStart;
      for (int32_t j = 0; j < row.mCount; ++j, ++s) {
        if (std::abs(s->mX - p.mX) > kSampleReach) continue;
        int32_t distance = 0;
        for (int b = 0; b < kPixelSize; ++b) distance += std::abs(int32_t(own[b]) - int32_t(s->mColour[b]));
        if (distance < best) {
          best = distance;
          winner = s;
        }
      }
    }
    if (winner == nullptr) continue;
    for (int b = 0; b < kPixelSize; ++b) own[b] = winner->mColour[b];
  }
}

template class RecolourFringeImpl<vekRGB_T<unsigned char, int>, vekA>;

std::unique_ptr<RecolourFringe> CreateRecolourFringe() {
  return std::unique_ptr<RecolourFringe>(new (std::nothrow) RecolourFringeImpl<vekRGB_T<unsigned char, int>, vekA>());
}

}  // namespace vek::gfx
