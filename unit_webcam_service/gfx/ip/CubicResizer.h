// Cubic B-spline resampling: each source row is filtered horizontally once into a ring of four rows
// that serves up to four output rows.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"
#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <vector>

namespace vek::ip {

template <class I>
class CubicResizer : public Resizer<I> {
public:
  CubicResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode);
  // A destination of another size than the one the resizer was made for is a fatal error.
  bool Resize(const I& inSource, I& ioDestination) override;

  const std::vector<CubicTap>& GetColumns() const { return mColumns; }
  const std::vector<CubicTap>& GetRows() const { return mRows; }

private:
  using Element = typename PixelTraits<I>::Element;

  void FilterRow(const Element* inSource, Element* outRow) const;

  int mSrcWidth;
  int mSrcHeight;
  int mDstWidth;
  int mDstHeight;
  std::vector<CubicTap> mColumns;
  std::vector<CubicTap> mRows;
};

extern template class CubicResizer<GreyImage>;
extern template class CubicResizer<RGBImage>;

}  // namespace vek::ip
