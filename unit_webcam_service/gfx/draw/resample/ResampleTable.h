// Per-axis sampling table of separable resampling: for every destination index, which source
// indices it takes and with which weights. Integer pixel types use ResampleTable<int> (weights in
// 1/256, rounded once when the table is built); float and double pixel types use
// ResampleTable<float> (the unrounded fractions as doubles).
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace vek::gfx {

// Filter kinds: 1 nearest, 2 linear, any other value area average.
enum ResampleKind { ResampleKind_Nearest = 1, ResampleKind_Linear = 2, ResampleKind_Area = 4 };

template <class T>
struct ResampleTable {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>, "int or float tables only");
  using Weight = std::conditional_t<std::is_same_v<T, int>, int32_t, double>;

  struct Entry {
    uint8_t twoTap = 0;       // 1: index1 is combined with index0; 0: index0 alone is taken
    int32_t index0 = 0;
    int32_t index1 = 0;
    int32_t middleCount = 0;  // whole source indices strictly between index0 and index1
    Weight weight0 = 0;
    Weight weight1 = 0;
  };

  int32_t kind = 0;
  std::vector<Entry> entries;
  int32_t maxMiddleCount = 0;
  uint8_t mostlyAdjacent = 0;
  uint8_t mostlyMiddle = 0;

  // The table from inSourceSize source indices to inDestinationSize destination indices. A size of
  // 0 or less gives no entries. Every index lies in 0 .. inSourceSize - 1.
  ResampleTable(int inSourceSize, int inDestinationSize, int inKind);
};

extern template struct ResampleTable<int>;
extern template struct ResampleTable<float>;

}  // namespace vek::gfx
