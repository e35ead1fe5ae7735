#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolatorImpl.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vek::gfx {

namespace {

constexpr uint8_t kForeground = 255;
constexpr uint8_t kBackground = 0;
constexpr uint8_t kUnknown = 128;

int32_t ColourDistance(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int32_t(inA[0]) - int32_t(inB[0])) + std::abs(int32_t(inA[1]) - int32_t(inB[1])) +
         std::abs(int32_t(inA[2]) - int32_t(inB[2]));
}

}  // namespace

std::unique_ptr<TriMapInterpolator> CreateTriMapInterpolator() {
  return std::unique_ptr<TriMapInterpolator>(new (std::nothrow) TriMapInterpolatorImpl());
}

void TriMapInterpolatorImpl::Resize(int32_t inWidth, int32_t inHeight) {
  mWidth = inWidth;
  mHeight = inHeight;
  const size_t count = size_t(inWidth) * size_t(inHeight);
  mCurrent.assign(count, Point{0, 0});
  mNext.assign(count, Point{0, 0});
  mCurrentCount = mNextCount = 0;
}

void TriMapInterpolatorImpl::SetEdgeWeights(const ImageView<vekBGR>& inColour, int32_t inX, int32_t inY) {
  const uint8_t* pixel = inColour.GetRow(inY) + 3 * inX;
  uint32_t weights = 0;
  if (inX < mWidth - 1) weights |= uint32_t(ColourDistance(pixel, pixel + 3));
  if (inY < mHeight - 1) weights |= uint32_t(ColourDistance(pixel, inColour.GetRow(inY + 1) + 3 * inX)) << 16;
  mEdgeWeights[size_t(inY) * size_t(mWidth) + size_t(inX)] = weights;
}

void TriMapInterpolatorImpl::Interpolate(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap) {
  if (Transform(inColour, ioTriMap)) Blend(inColour, ioTriMap);
}

bool TriMapInterpolatorImpl::Transform(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap) {
  const int32_t width = inColour.GetWidth(), height = inColour.GetHeight();
  if (inColour.GetPixels() == nullptr || ioTriMap.GetPixels() == nullptr || width <= 0 || height <= 0 ||
      ioTriMap.GetWidth() != width || ioTriMap.GetHeight() != height)
    return false;
  if (width != mWidth || height != mHeight) Resize(width, height);
  const size_t count = size_t(width) * size_t(height);
  mEdgeWeights.assign(count, 0);
  mForegroundDistance.assign(count, 0);
  mForegroundSeed.assign(count, 0);

  // Foreground scan: unknown values become 128 as the scan passes them, so a foreground pixel
  // only sees the unknown neighbours above and to its left as 128 if they held another value.
  mCurrentCount = mNextCount = 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = ioTriMap.GetRow(y);
    const uint8_t* up = y > 0 ? ioTriMap.GetRow(y - 1) : nullptr;
    const uint8_t* down = y < height - 1 ? ioTriMap.GetRow(y + 1) : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      const size_t index = size_t(y) * size_t(width) + size_t(x);
      const uint8_t value = row[x];
      if (value == kForeground) {
        const bool boundary = (x > 0 && row[x - 1] == kUnknown) || (up && up[x] == kUnknown) ||
                              (x < width - 1 && row[x + 1] == kUnknown) || (down && down[x] == kUnknown);
        if (!boundary) continue;
        mCurrent[size_t(mCurrentCount++)] = Point{x, y};
        mForegroundSeed[index] = int32_t(index);
        SetEdgeWeights(inColour, x, y);
      } else if (value != kBackground) {
        row[x] = kUnknown;
        mForegroundDistance[index] = kUnreached;
        SetEdgeWeights(inColour, x, y);
      }
    }
  }
  Propagate(mForegroundDistance, mForegroundSeed);

  mBackgroundDistance.assign(count, 0);
  mBackgroundSeed.assign(count, 0);
  mCurrentCount = mNextCount = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = ioTriMap.GetRow(y);
    const uint8_t* up = y > 0 ? ioTriMap.GetRow(y - 1) : nullptr;
    const uint8_t* down = y < height - 1 ? ioTriMap.GetRow(y + 1) : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      const size_t index = size_t(y) * size_t(width) + size_t(x);
      if (row[x] == kBackground) {
        const bool boundary = (x > 0 && row[x - 1] == kUnknown) || (up && up[x] == kUnknown) ||
                              (x < width - 1 && row[x + 1] == kUnknown) || (down && down[x] == kUnknown);
        if (!boundary) continue;
        mCurrent[size_t(mCurrentCount++)] = Point{x, y};
        mBackgroundSeed[index] = int32_t(index);
        SetEdgeWeights(inColour, x, y);
      } else if (row[x] == kUnknown) {
        mBackgroundDistance[index] = kUnreached;
      }
    }
  }
  Propagate(mBackgroundDistance, mBackgroundSeed);
  return true;
}

void TriMapInterpolatorImpl::Propagate(std::vector<int32_t>& ioDistance, std::vector<int32_t>& ioSeed) {
  const int32_t width = mWidth, height = mHeight;
  mQueued.assign(size_t(width) * size_t(height), 0);
  int32_t* distance = ioDistance.data();
  int32_t* seeds = ioSeed.data();
  const uint32_t* weights = mEdgeWeights.data();
  uint8_t* queued = mQueued.data();
  for (int pass = 0; pass < kPassLimit && mCurrentCount > 0; ++pass) {
    Point* next = mNext.data();
    int32_t nextCount = 0;
    const auto relax = [&](size_t inTo, int32_t inX, int32_t inY, int32_t inD, int32_t inSeed, uint32_t inW) {
      const int32_t reached = inD + int32_t(inW);
      if (inD < distance[inTo] && reached < distance[inTo]) {
        if (!queued[inTo]) {
          queued[inTo] = 1;
          next[nextCount++] = Point{inX, inY};
        }
        distance[inTo] = reached;
        seeds[inTo] = inSeed;
      }
    };
    for (int32_t i = 0; i < mCurrentCount; ++i) {
      const int32_t x = mCurrent[size_t(i)].mX, y = mCurrent[size_t(i)].mY;
      const size_t index = size_t(y) * size_t(width) + size_t(x);
      const int32_t d = distance[index], seed = seeds[index];
      if (y > 0) relax(index - size_t(width), x, y - 1, d, seed, weights[index - size_t(width)] >> 16);
      if (x > 0) relax(index - 1, x - 1, y, d, seed, weights[index - 1] & 0xFFFF);
      if (x < width - 1) relax(index + 1, x + 1, y, d, seed, weights[index] & 0xFFFF);
      if (y < height - 1) relax(index + size_t(width), x, y + 1, d, seed, weights[index] >> 16);
    }
    // The seeds of the first pass were never marked.
    if (pass > 0) {
      for (int32_t i = 0; i < mCurrentCount; ++i)
        queued[size_t(mCurrent[size_t(i)].mY) * size_t(width) + size_t(mCurrent[size_t(i)].mX)] = 0;
    }
    mCurrent.swap(mNext);
    mCurrentCount = nextCount;
    mNextCount = 0;
  }
}

void TriMapInterpolatorImpl::Blend(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioTriMap) {
  const int32_t width = mWidth;
  const auto colourAt = [&](int32_t inIndex) { return inColour.GetRow(inIndex / width) + 3 * (inIndex % width); };
  for (int32_t y = 0; y < mHeight; ++y) {
    uint8_t* row = ioTriMap.GetRow(y);
    const uint8_t* colours = inColour.GetRow(y);
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] != kUnknown) continue;
      const size_t index = size_t(y) * size_t(width) + size_t(x);
      const int32_t dF = mForegroundDistance[index], dB = mBackgroundDistance[index];
      const int32_t s = dF + dB;
      if (s <= 0) continue;
      if (dF == kUnreached) {
        row[x] = 127;
        continue;
      }
      if (dB == kUnreached) {
        row[x] = 129;
        continue;
      }
      const uint8_t* cF = colourAt(mForegroundSeed[index]);
      const uint8_t* cB = colourAt(mBackgroundSeed[index]);
      const uint8_t* c = colours + 3 * x;
      const int32_t gap = ColourDistance(cF, cB);
      if (gap < 32) continue;  // too close to decide: stays 128
      const int32_t q = (ColourDistance(c, cF) + ColourDistance(c, cB) - gap) / 2;
      const float k = float(std::min(16 * gap, 512));
      int32_t value;
      if (dF > dB) {
        const int32_t t = int32_t((float(dF) / float(s) - 0.5f) * k) - q;
        value = t > 0 ? 128 - std::min(t / 2, 128) : 128 + std::min(-(t / 2), 127);
      } else {
        const int32_t t = int32_t((float(dB) / float(s) - 0.5f) * k);
        value = 128 + std::min((t + q) / 2, 127);
      }
      row[x] = uint8_t(value);
    }
  }
}

}  // namespace vek::gfx
