// The windowed filter over one pixel class and mode. Separable: each source row is filtered along
// the row once into the row cache, and an output row combines the cached rows its window covers.
// Only the factory's unit instantiates it.
#pragma once

#include "unit_webcam_service/gfx/filters/FilterKernels.h"
#include "unit_webcam_service/gfx/filters/FilterRowCache.h"
#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace filter {

template <class Pixel>
struct ElementsOf {
  using Type = typename PixelElements<Pixel>::Type;
  static constexpr int kCount = PixelElements<Pixel>::kCount;
};
template <>
struct ElementsOf<PixelRGB565> {
  using Type = uint16_t;
  static constexpr int kCount = 1;
};

}  // namespace filter

template <class Pixel, int Mode>
class FilterSource : public ImageSource {
public:
  // Takes ioArgs.mSource, which must be set, and copies the window; mode and result are not read.
  explicit FilterSource(FilterSourceArgs& ioArgs);

  // A clone over a clone of the source, with an empty cache; none when the source gives no clone.
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetFormat() const override { return mSource->GetFormat(); }
  // Valid until the next row request.
  const uint8_t* GetRow(int inY) override;
  // Rows outside the image give the nearest edge row.
  void ReadRow(int inY, void* outRow) override;

  // Output columns [inFirst, inEnd) of one row, the window clipped to the row.
  void FilterSpanClamped(const Pixel* inSrc, Pixel* outDst, int32_t inFirst, int32_t inEnd) const;
  // The same for columns whose whole window lies inside the row.
  void FilterSpanInner(const Pixel* inSrc, Pixel* outDst, int32_t inFirst, int32_t inEnd) const;
  // The horizontal pass of one source row.
  void FilterRow(const Pixel* inSrc, Pixel* outDst) const;

private:
  static constexpr bool kPacked565 = std::is_same_v<Pixel, PixelRGB565>;
  using T = typename filter::ElementsOf<Pixel>::Type;
  static constexpr int N = filter::ElementsOf<Pixel>::kCount;

  // Fills mRows with the cache entries of source rows [inFirst, inEnd).
  void GatherRows(int64_t inFirst, int64_t inEnd);
  void CombineRows(int64_t inN, Pixel* outDst);

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRowsAbove = 0;
  int32_t mRowsBelow = 0;
  int32_t mInnerStart = 0;
  int32_t mInnerEnd = 0;
  int32_t mRowSpan = 0;
  bool mNoHorizontalFilter = false;
  FilterWindow mWindow;
  ImageSourcePtr mSource;
  FilterRowCache<Pixel> mRowCache;
  std::vector<uint8_t> mRowBuffer;
  // Working storage of the element loops: window pointers and the running sums of the mean.
  mutable std::vector<const T*> mInputs;
  mutable std::vector<filter::FlatSum<T>> mSums;
  std::vector<const T*> mRows;
};


template <class Pixel, int Mode>
FilterSource<Pixel, Mode>::FilterSource(FilterSourceArgs& ioArgs)
    : mWindow(ioArgs.mWindow), mSource(std::move(ioArgs.mSource)) {
  mWidth = std::max(mSource->GetWidth(), 0);
  mHeight = std::max(mSource->GetHeight(), 0);
  mRowsAbove = -mWindow.top;
  mRowsBelow = mWindow.bottom;
  mNoHorizontalFilter = mWindow.left == 0 && mWindow.right == 0;
  mInnerStart = int32_t(std::min<int64_t>(-int64_t(mWindow.left), mWidth));
  mInnerEnd = int32_t(std::max<int64_t>(int64_t(mWidth) - mWindow.right, mInnerStart));
  mRowSpan = mWindow.bottom - mWindow.top;
  // One entry per window row, but never more than the image has rows: a window taller than the
  // image needs no more, and a huge window must not ask for a huge cache.
  const int64_t entries = std::min<int64_t>(int64_t(mRowSpan) + 1, std::max(mHeight, 1));
  mRowCache.Init(int32_t(entries), mWidth);
  mRowBuffer.assign(size_t(mWidth) * sizeof(Pixel), 0);
  // Inner columns exist only for a window no wider than the row.
  if (mInnerEnd > mInnerStart) mInputs.resize(size_t(int64_t(mWindow.right) - mWindow.left + 1));
  mSums.resize(size_t(mWidth) * N);
  mRows.reserve(size_t(entries));
}

template <class Pixel, int Mode>
ImageSourcePtr FilterSource<Pixel, Mode>::Clone() const {
  ImageSourcePtr source = mSource->Clone();
  if (!source) return nullptr;
  FilterSourceArgs args;
  args.mSource = std::move(source);
  args.mWindow = mWindow;
  args.mMode = Mode;
  return ImageSourcePtr(new FilterSource(args));
}

template <class Pixel, int Mode>
const uint8_t* FilterSource<Pixel, Mode>::GetRow(int inY) {
  ReadRow(inY, mRowBuffer.data());
  return mRowBuffer.data();
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::FilterSpanClamped(const Pixel* inSrc, Pixel* outDst, int32_t inFirst,
                                                   int32_t inEnd) const {
  if constexpr (kPacked565) {
    filter::CombineClamped565<Mode>(&inSrc->mWord, &outDst->mWord, inFirst, inEnd, mWindow.left, mWindow.right,
                                    mWidth);
  } else {
    filter::CombineClamped<T, N, Mode>(reinterpret_cast<const T*>(inSrc), reinterpret_cast<T*>(outDst), inFirst,
                                       inEnd, mWindow.left, mWindow.right, mWidth);
  }
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::FilterSpanInner(const Pixel* inSrc, Pixel* outDst, int32_t inFirst,
                                                 int32_t inEnd) const {
  if (inFirst >= inEnd) return;
  if constexpr (kPacked565) {
    FilterSpanClamped(inSrc, outDst, inFirst, inEnd);
  } else {
    const int64_t taps = int64_t(mWindow.right) - mWindow.left + 1;
    mInputs.resize(size_t(taps));
    const T* src = reinterpret_cast<const T*>(inSrc);
    for (int64_t k = 0; k < taps; ++k) mInputs[size_t(k)] = src + (int64_t(inFirst) + mWindow.left + k) * N;
    filter::CombineFlat<T, Mode>(mInputs.data(), taps, reinterpret_cast<T*>(outDst) + size_t(inFirst) * N,
                                 size_t(inEnd - inFirst) * N, mSums.data());
  }
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::FilterRow(const Pixel* inSrc, Pixel* outDst) const {
  if (mNoHorizontalFilter) {
    if (mWidth > 0) std::memcpy(outDst, inSrc, size_t(mWidth) * sizeof(Pixel));
    return;
  }
  FilterSpanClamped(inSrc, outDst, 0, mInnerStart);
  FilterSpanInner(inSrc, outDst, mInnerStart, mInnerEnd);
  FilterSpanClamped(inSrc, outDst, mInnerEnd, mWidth);
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::GatherRows(int64_t inFirst, int64_t inEnd) {
  mRows.clear();
  std::vector<FilterRowCacheEntry<Pixel>>& entries = mRowCache.mEntries;
  for (int64_t r = inFirst; r < inEnd; ++r) {
    FilterRowCacheEntry<Pixel>* hit = nullptr;
    for (FilterRowCacheEntry<Pixel>& entry : entries) {
      if (entry.mRow == r) {
        hit = &entry;
        break;
      }
    }
    if (!hit) {
      // The oldest fill goes, but never a row this request has already taken (rows read out of
      // order would otherwise lend one row's pixels to another).
      FilterRowCacheEntry<Pixel>* victim = nullptr;
      for (FilterRowCacheEntry<Pixel>& entry : entries) {
        if (entry.mRow >= inFirst && entry.mRow < r) continue;
        if (!victim || entry.mStamp < victim->mStamp) victim = &entry;
      }
      victim->mRow = int32_t(r);
      victim->mStamp = mRowCache.mFillCount++;
      const uint8_t* row = mSource->GetRow(int(r));
      if (row) FilterRow(reinterpret_cast<const Pixel*>(row), victim->mPixels.data());
      else std::fill(victim->mPixels.begin(), victim->mPixels.end(), Pixel{});
      hit = victim;
    }
    mRows.push_back(reinterpret_cast<const T*>(hit->mPixels.data()));
  }
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::CombineRows(int64_t inN, Pixel* outDst) {
  if constexpr (kPacked565) filter::CombineRows565<Mode>(mRows.data(), inN, &outDst->mWord, size_t(mWidth));
  else filter::CombineFlat<T, Mode>(mRows.data(), inN, reinterpret_cast<T*>(outDst), size_t(mWidth) * N, mSums.data());
}

template <class Pixel, int Mode>
void FilterSource<Pixel, Mode>::ReadRow(int inY, void* outRow) {
  if (mWidth == 0) return;
  Pixel* out = static_cast<Pixel*>(outRow);
  if (mHeight == 0) {
    std::memset(outRow, 0, size_t(mWidth) * sizeof(Pixel));
    return;
  }
  const int64_t y = std::clamp<int64_t>(inY, 0, mHeight - 1);
  if (mRowSpan == 0) {
    const uint8_t* row = mSource->GetRow(int(y));
    if (row) FilterRow(reinterpret_cast<const Pixel*>(row), out);
    else std::memset(outRow, 0, size_t(mWidth) * sizeof(Pixel));
    return;
  }
  const int64_t first = std::max<int64_t>(0, y - mRowsAbove);
  const int64_t end = std::min<int64_t>(mHeight, y + mRowsBelow + 1);
  GatherRows(first, end);
  if (mRows.size() == 1) std::memcpy(out, mRows[0], size_t(mWidth) * sizeof(Pixel));
  else CombineRows(int64_t(mRows.size()), out);
}

}  // namespace vek::gfx
