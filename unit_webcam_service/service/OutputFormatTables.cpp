#include "unit_webcam_service/service/OutputFormatTables.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

PackedSize SmallestOf(const std::vector<PackedSize>& inTable, PackedSize inWhenEmpty) {
  if (inTable.empty()) return inWhenEmpty;
  PackedSize smallest = inTable.front();
  for (PackedSize size : inTable) {
    if (SizeLess(size, smallest)) smallest = size;
  }
  return smallest;
}

PackedSize LargestOf(const std::vector<PackedSize>& inTable) {
  if (inTable.empty()) return 0;
  PackedSize largest = inTable.front();
  for (PackedSize size : inTable) {
    if (SizeLess(largest, size)) largest = size;
  }
  return largest;
}

}  // namespace

PackedSize MakeSize(int32_t inWidth, int32_t inHeight) {
  return PackedSize(uint32_t(inWidth)) | (PackedSize(uint32_t(inHeight)) << 32);
}

int32_t SizeWidth(PackedSize inSize) { return int32_t(uint32_t(inSize)); }
int32_t SizeHeight(PackedSize inSize) { return int32_t(uint32_t(inSize >> 32)); }

bool SizeLess(PackedSize inA, PackedSize inB) {
  if (SizeWidth(inA) != SizeWidth(inB)) return SizeWidth(inA) < SizeWidth(inB);
  return SizeHeight(inA) < SizeHeight(inB);
}

const std::vector<PackedSize>& GetOutputSizeTable() {
  static const std::vector<PackedSize> table = {
      MakeSize(1920, 1080), MakeSize(1600, 900), MakeSize(1280, 960), MakeSize(1280, 720),
      MakeSize(1024, 576),  MakeSize(960, 720),  MakeSize(864, 480),  MakeSize(800, 600),
      MakeSize(800, 448),   MakeSize(640, 480),  MakeSize(640, 360),  MakeSize(432, 240),
      MakeSize(384, 288),   MakeSize(320, 240),  MakeSize(192, 144),  MakeSize(160, 120),
  };
  return table;
}

OutputSizeList GetOutputSizes(PackedSize inRequested) {
  const std::vector<PackedSize>& table = GetOutputSizeTable();
  OutputSizeList list;
  list.mDefault = MakeSize(kFallbackDefaultWidth, kFallbackDefaultHeight);
  if (SizeWidth(inRequested) != 0 && SizeHeight(inRequested) != 0) {
    for (PackedSize size : table) {
      if (size == inRequested) list.mDefault = inRequested;
    }
  }
  list.mSizes.reserve(table.size() + 2);
  list.mSizes.push_back(list.mDefault);
  list.mSizes.insert(list.mSizes.end(), table.begin(), table.end());
  list.mSizes.push_back(list.mDefault);
  list.mSmallest = SmallestOf(table, MakeSize(kFallbackSmallestWidth, kFallbackSmallestHeight));
  list.mLargest = LargestOf(table);
  return list;
}

PackedSize GetSmallestSize() {
  return SmallestOf(GetOutputSizeTable(), MakeSize(kFallbackSmallestWidth, kFallbackSmallestHeight));
}

PackedSize GetDefaultMaxSize() { return MakeSize(kDefaultMaxWidth, kDefaultMaxHeight); }

FrameRateRange GetFrameRateRange(double inRate) {
  FrameRateRange range{kFrameRateMinimum, kFrameRateMaximum};
  if (inRate > 9.999 && inRate < 30.001) range.mMaximum = inRate;
  return range;
}

double UsableConfiguredRate(double inConfigured) {
  // The comparisons are false for NaN as well.
  const bool usable = std::isfinite(inConfigured) && inConfigured > kMinConfiguredRate &&
                      inConfigured <= GetFrameRateRange(inConfigured).mMaximum;
  return usable ? inConfigured : 0.0;
}

double BoundedStreamRate(double inConfigured, double inAgreed) {
  const double agreed = std::isfinite(inAgreed) && inAgreed > 0.0 ? inAgreed : 0.0;
  const double configured = UsableConfiguredRate(inConfigured);
  if (configured <= 0.0) return agreed;
  const double rate = std::max(configured, GetFrameRateRange(0.0).mMinimum);
  return agreed > 0.0 ? std::min(rate, agreed) : rate;
}

}  // namespace lumora
