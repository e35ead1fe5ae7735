// Reduces a list of colours with pixel counts to a palette: while the list is too long, the entry of
// the smallest count (the first in list order on ties) is taken out and merged into the remaining
// entry nearest to it in L1 colour distance (the first in list order on ties), which takes the
// count-weighted mean colour (integer division) and the summed count. Entries keep their list
// order. The smallest entry comes from a queue keyed by (count, position) and the nearest one from a
// grid of colour buckets searched in growing shells, so a frame of noise takes milliseconds where
// comparing every pair would take minutes; the result is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

struct PaletteEntry {
  uint8_t mColour[3];
  int64_t mCount;
};

class PaletteMerge {
public:
  // Merges ioEntries down to at most inLimit entries (inLimit >= 1), the survivors in list order.
  static void Reduce(std::vector<PaletteEntry>& ioEntries, size_t inLimit);
};

}  // namespace vek::gfx
