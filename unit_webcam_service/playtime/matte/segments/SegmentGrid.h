// A bucket grid over the image: records filed under the cell of their point, so a query visits
// only the cells within its radius. Lists are singly linked through one pool of items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class SegmentGrid {
public:
  struct Item {
    int32_t mNext;  // -1 ends a list
    int32_t mRecord;
  };

  // The same size and cell size keep the head array. Cells are at least one pixel.
  void Configure(int32_t inWidth, int32_t inHeight, int32_t inCellWidth, int32_t inCellHeight, int32_t inRadiusX,
                 int32_t inRadiusY);
  // Count 0, room for inItems (none when it cannot be had) and every list empty.
  void Clear(uint32_t inItems);
  // Files inRecord at the front of the list of the cell holding (inX, inY), clamped to the grid;
  // beyond the limit only the count grows.
  void Insert(int32_t inX, int32_t inY, int32_t inRecord);

  // Calls inVisit(record) for every record filed in the cells that the window of the radius around
  // (inX, inY) touches.
  template <class F>
  void VisitAround(int32_t inX, int32_t inY, F&& inVisit) const {
    if (mColumns <= 0 || mRows <= 0) return;
    const int32_t c0 = Column(inX - mRadiusX), c1 = Column(inX + mRadiusX);
    const int32_t r0 = Row(inY - mRadiusY), r1 = Row(inY + mRadiusY);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        for (int32_t i = mHeads[size_t(r) * size_t(mColumns) + size_t(c)]; i >= 0; i = mPool[size_t(i)].mNext)
          inVisit(mPool[size_t(i)].mRecord);
  }

  int32_t GetRadiusX() const { return mRadiusX; }
  int32_t GetRadiusY() const { return mRadiusY; }
  int32_t GetColumns() const { return mColumns; }
  int32_t GetRows() const { return mRows; }
  uint32_t GetCount() const { return mCount; }
  uint32_t GetCapacity() const { return mCapacity; }

private:
  int32_t Column(int32_t inX) const;
  int32_t Row(int32_t inY) const;

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mCellWidth = 1;
  int32_t mCellHeight = 1;
  int32_t mColumns = 0;
  int32_t mRows = 0;
  int32_t mRadiusX = 0;
  int32_t mRadiusY = 0;
  uint32_t mCount = 0;
  std::vector<int32_t> mHeads;
  std::vector<Item> mPool;
  uint32_t mCapacity = 0;
  uint32_t mLimit = 0;
};

}  // namespace vek::gfx
