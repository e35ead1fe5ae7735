// Pixel counts per bin of a torso quantizer for one region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class TorsoQuantizer;

class TorsoHistogram {
 public:
  explicit TorsoHistogram(const TorsoQuantizer* inQuantizer);
  TorsoHistogram(const TorsoHistogram&) = default;
  TorsoHistogram& operator=(const TorsoHistogram& inOther);

  // Rebinds and resizes to the quantizer's current bin count, all zero; needed after the
  // quantizer's level count changed.
  void Reset(const TorsoQuantizer* inQuantizer);
  void Clear();
  // Zeroes only the listed bins and the total.
  void ClearBins(const int32_t* inList, int inCount);

  void Add(int32_t inBin) {
    ++mCounts[size_t(inBin)];
    ++mTotal;
  }

  const TorsoQuantizer* GetQuantizer() const { return mQuantizer; }
  int32_t* GetCounts() { return mCounts.data(); }
  const int32_t* GetCounts() const { return mCounts.data(); }
  int GetSize() const { return int(mCounts.size()); }
  int32_t GetTotal() const { return mTotal; }
  void SetTotal(int32_t inTotal) { mTotal = inTotal; }

 private:
  const TorsoQuantizer* mQuantizer = nullptr;
  std::vector<int32_t> mCounts;
  int32_t mTotal = 0;
};

}  // namespace vek::gfx
