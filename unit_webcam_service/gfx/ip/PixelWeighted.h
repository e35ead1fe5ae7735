// Area averaging: each output pixel is the weighted mean of the source pixels it covers, the
// partly covered first and last pixel of each axis weighted by their table weights.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"
#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <vector>

namespace vek::ip {

template <class I>
class PixelWeighted : public Resizer<I> {
public:
  PixelWeighted(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight);
  bool Resize(const I& inSource, I& ioDestination) override;

  const std::vector<AreaSpan>& GetColumns() const { return mColumns; }
  const std::vector<AreaSpan>& GetRows() const { return mRows; }

private:
  int mSrcWidth;
  int mSrcHeight;
  int mDstWidth;
  int mDstHeight;
  std::vector<AreaSpan> mColumns;
  std::vector<AreaSpan> mRows;
  template <class Sum>
  void Run(const I& inSource, I& ioDestination) const;

  // Each column span flattened to its source elements and weights, zero weights left out (they add
  // nothing): output x uses taps mTapStart[x] .. mTapStart[x + 1] - 1.
  std::vector<int32_t> mTapStart;
  std::vector<int32_t> mTapElement;
  std::vector<uint32_t> mTapWeight;
  // Each column span's weighted sum over a row of ones.
  std::vector<uint64_t> mColumnOnes;
  // The sums fit 32 bits for these sizes.
  bool mNarrowSums = false;

  // Whole factors: every output the plain mean of a block of mBlockWidth x mBlockHeight source
  // pixels, taken as a sum of 32-bit row sums times an exact reciprocal (0 when the sizes are not
  // whole multiples, or the block is too large for that).
  void RunBlocks(const I& inSource, I& ioDestination) const;
  int mBlockWidth = 0;
  int mBlockHeight = 0;
  uint64_t mBlockReciprocal = 0;
};

extern template class PixelWeighted<GreyImage>;
extern template class PixelWeighted<RGBImage>;

}  // namespace vek::ip
