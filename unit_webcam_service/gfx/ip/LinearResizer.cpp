#include "unit_webcam_service/gfx/ip/LinearResizer.h"

#include <vector>

namespace vek::ip {

template <class I>
LinearResizer<I>::LinearResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode)
    : mSrcWidth(inSrcWidth),
      mSrcHeight(inSrcHeight),
      mDstWidth(inDstWidth),
      mDstHeight(inDstHeight),
      mColumns(BuildLinearTable(inSrcWidth, inDstWidth, inCode)),
      mRows(BuildLinearTable(inSrcHeight, inDstHeight, inCode)) {}

template <class I>
bool LinearResizer<I>::Resize(const I& inSource, I& ioDestination) {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, mDstWidth, mDstHeight)) return false;
  if (mColumns.empty() || mRows.empty()) return false;
  // Horizontal pass per source row into two slots (rows r and r + 1 never share one), then the
  // vertical blend: the same integer sums as weighting the four pixels at once, and each source row
  // is filtered only once.
  const LinearTap* __restrict columns = mColumns.data();
  const size_t width = static_cast<size_t>(mDstWidth);
  const size_t rowLength = width * C;
  std::vector<uint32_t> slots(rowLength * 2);
  int held[2] = {-1, -1};
  auto filtered = [&](int inRow) -> const uint32_t* {
    uint32_t* __restrict slot = slots.data() + rowLength * static_cast<size_t>(inRow & 1);
    if (held[inRow & 1] == inRow) return slot;
    held[inRow & 1] = inRow;
    const E* __restrict source = ElementRow(inSource, inRow);
    for (size_t x = 0; x < width; ++x) {
      const LinearTap column = columns[x];
      const uint32_t wx0 = static_cast<uint32_t>(column.mFirstWeight);
      const uint32_t wx1 = static_cast<uint32_t>(column.mSecondWeight);
      const E* __restrict a = source + column.mFirst * C;
      const E* __restrict b = source + column.mSecond * C;
      for (int c = 0; c < C; ++c) slot[x * C + c] = wx0 * a[c] + wx1 * b[c];
    }
    return slot;
  };
  for (int y = 0; y < mDstHeight; ++y) {
    const LinearTap row = mRows[static_cast<size_t>(y)];
    const uint32_t* __restrict top = filtered(row.mFirst);
    const uint32_t* __restrict bottom = filtered(row.mSecond);
    const uint32_t wy0 = static_cast<uint32_t>(row.mFirstWeight);
    const uint32_t wy1 = static_cast<uint32_t>(row.mSecondWeight);
    E* __restrict out = ElementRow(ioDestination, y);
    // Both weight pairs sum to 256, so the total stays below 2^32 even for 16-bit values.
    for (size_t i = 0; i < rowLength; ++i) out[i] = static_cast<E>((wy0 * top[i] + wy1 * bottom[i] + 0x8000) >> 16);
  }
  return true;
}

template class LinearResizer<GreyImage>;
template class LinearResizer<RGBImage>;

}  // namespace vek::ip
