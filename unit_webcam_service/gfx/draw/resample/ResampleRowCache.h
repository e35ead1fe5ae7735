// The two-row cache of separable resampling: two horizontally resampled source rows kept between
// destination rows, plus the buffers of the whole rows between the two (middle rows), which are
// made again for every destination row that needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vek::gfx {

template <int PixelSize>
struct ResampleRowCache {
  static_assert(PixelSize == 1 || PixelSize == 2 || PixelSize == 3 || PixelSize == 4 || PixelSize == 6 ||
                    PixelSize == 8 || PixelSize == 12 || PixelSize == 16,
                "no cache for this pixel size");

  int32_t width = 0;
  std::unique_ptr<uint8_t[]> row0;
  std::unique_ptr<uint8_t[]> row1;
  int32_t rowIndex0 = -1;
  int32_t rowIndex1 = -1;
  std::vector<std::unique_ptr<uint8_t[]>> middleRows;

  // Uninitialised buffers of inWidth pixels; a negative width or count fails with std::bad_alloc.
  ResampleRowCache(int32_t inWidth, int32_t inMiddleCount) : width(inWidth) {
    if (inWidth < 0 || inMiddleCount < 0) throw std::bad_alloc();
    const size_t bytes = size_t(inWidth) * PixelSize;
    row0.reset(new uint8_t[bytes]);
    row1.reset(new uint8_t[bytes]);
    middleRows.resize(size_t(inMiddleCount));
    for (auto& row : middleRows) row.reset(new uint8_t[bytes]);
  }

  // The buffer holding source row inIndex. When neither slot holds it, the slot with the lower
  // index is refilled (slot 1 on a tie, so the first fill goes there) by inFill(buffer).
  template <class Fill>
  uint8_t* Fetch(int32_t inIndex, Fill&& inFill) {
    if (inIndex == rowIndex0) return row0.get();
    if (inIndex == rowIndex1) return row1.get();
    if (rowIndex0 < rowIndex1) {
      rowIndex0 = inIndex;
      inFill(row0.get());
      return row0.get();
    }
    rowIndex1 = inIndex;
    inFill(row1.get());
    return row1.get();
  }
};

}  // namespace vek::gfx
