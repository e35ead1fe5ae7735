#include "unit_webcam_service/playtime/torso/models/CellCounts.h"

#include <utility>

namespace vek::gfx {

void CellCounts::Resize(int32_t inSize) {
  if (inSize < 1) inSize = 1;
  if (inSize == mSize) return;
  mStorage.reset(new int32_t[size_t(inSize)]());
  mCounts = mStorage.get();
  mSize = inSize;
  mTotal = 0;
}

void CellCounts::Exchange(CellCounts& ioOther) noexcept {
  std::swap(mStorage, ioOther.mStorage);
  std::swap(mCounts, ioOther.mCounts);
  std::swap(mTotal, ioOther.mTotal);
  std::swap(mSize, ioOther.mSize);
}

}  // namespace vek::gfx
