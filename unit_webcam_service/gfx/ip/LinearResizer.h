// Bilinear resampling from two precomputed tables of source indices and 8-bit weights.
#pragma once

#include "unit_webcam_service/gfx/ip/LinearRowKernels.h"
#include "unit_webcam_service/gfx/ip/Resizer.h"
#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <vector>

namespace vek::ip {

template <class I>
class LinearResizer : public Resizer<I> {
public:
  LinearResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode);
  bool Resize(const I& inSource, I& ioDestination) override;

  const std::vector<LinearTap>& GetColumns() const { return mColumns; }
  const std::vector<LinearTap>& GetRows() const { return mRows; }

private:
  int mSrcWidth;
  int mSrcHeight;
  int mDstWidth;
  int mDstHeight;
  std::vector<LinearTap> mColumns;
  std::vector<LinearTap> mRows;
#if defined(__x86_64__)
  LinearRowLanes mLanes;  // RGB: the columns the vector pass takes
#endif
  std::vector<uint32_t> mSlots;  // the two horizontally filtered rows
};

extern template class LinearResizer<GreyImage>;
extern template class LinearResizer<RGBImage>;

}  // namespace vek::ip
