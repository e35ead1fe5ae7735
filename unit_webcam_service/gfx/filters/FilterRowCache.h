// The horizontally filtered source rows one window covers, reused from one output row to the next.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

template <class Pixel>
struct FilterRowCacheEntry {
  int32_t mRow = -1;    // the source row held, -1 for none
  int32_t mStamp = -1;  // the fill count when it was filled, -1 when never
  std::vector<Pixel> mPixels;
};

template <class Pixel>
struct FilterRowCache {
  int32_t mFillCount = 0;
  int32_t mEntryCount = 0;
  std::vector<FilterRowCacheEntry<Pixel>> mEntries;

  void Init(int32_t inEntryCount, int32_t inWidth) {
    mEntryCount = inEntryCount;
    mEntries.resize(size_t(inEntryCount));
    for (FilterRowCacheEntry<Pixel>& entry : mEntries) {
      entry.mRow = -1;
      entry.mStamp = -1;
      entry.mPixels.assign(size_t(inWidth), Pixel{});
    }
  }
};

}  // namespace vek::gfx
