#include "unit_webcam_service/playtime/matte/segments/SegmentGrid.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

void SegmentGrid::Configure(int32_t inWidth, int32_t inHeight, int32_t inCellWidth, int32_t inCellHeight,
                            int32_t inRadiusX, int32_t inRadiusY) {
  // A cell of no pixels would divide by zero.
  inCellWidth = std::max<int32_t>(1, inCellWidth);
  inCellHeight = std::max<int32_t>(1, inCellHeight);
  mRadiusX = inRadiusX;
  mRadiusY = inRadiusY;
  if (inWidth == mWidth && inHeight == mHeight && inCellWidth == mCellWidth && inCellHeight == mCellHeight &&
      !mHeads.empty()) {
    return;
  }
  mWidth = std::max<int32_t>(0, inWidth);
  mHeight = std::max<int32_t>(0, inHeight);
  mCellWidth = inCellWidth;
  mCellHeight = inCellHeight;
  mColumns = (mWidth + mCellWidth - 1) / mCellWidth;
  mRows = (mHeight + mCellHeight - 1) / mCellHeight;
  try {
    mHeads.assign(size_t(mColumns) * size_t(mRows), -1);
  } catch (const std::bad_alloc&) {
    mHeads.clear();
    mColumns = mRows = 0;
  }
}

void SegmentGrid::Clear(uint32_t inItems) {
  mCount = 0;
  if (inItems > mCapacity) {
    try {
      mPool.resize(inItems);
      mCapacity = inItems;
    } catch (const std::bad_alloc&) {
      mPool.clear();
      mCapacity = 0;
    }
  }
  mLimit = mCapacity;
  std::fill(mHeads.begin(), mHeads.end(), -1);
}

int32_t SegmentGrid::Column(int32_t inX) const { return std::clamp(inX / mCellWidth, 0, mColumns - 1); }

int32_t SegmentGrid::Row(int32_t inY) const { return std::clamp(inY / mCellHeight, 0, mRows - 1); }

void SegmentGrid::Insert(int32_t inX, int32_t inY, int32_t inRecord) {
  const uint32_t index = mCount++;
  if (index >= mLimit || mColumns <= 0 || mRows <= 0) return;
  int32_t& head = mHeads[size_t(Row(inY)) * size_t(mColumns) + size_t(Column(inX))];
  mPool[index] = Item{head, inRecord};
  head = int32_t(index);
}

}  // namespace vek::gfx
