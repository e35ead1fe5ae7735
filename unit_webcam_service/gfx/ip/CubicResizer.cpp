#include "unit_webcam_service/gfx/ip/CubicResizer.h"

#include "vek/Diagnostics.h"

#include <vector>

namespace vek::ip {

template <class I>
CubicResizer<I>::CubicResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode)
    : mSrcWidth(inSrcWidth),
      mSrcHeight(inSrcHeight),
      mDstWidth(inDstWidth),
      mDstHeight(inDstHeight),
      mColumns(BuildCubicTable(inSrcWidth, inDstWidth, inCode)),
      mRows(BuildCubicTable(inSrcHeight, inDstHeight, inCode)) {}

template <class I>
void CubicResizer<I>::FilterRow(const Element* __restrict inSource, Element* __restrict outRow) const {
  constexpr int C = PixelTraits<I>::kChannels;
  const CubicTap* __restrict columns = mColumns.data();
  const int width = mDstWidth;
  for (int x = 0; x < width; ++x) {
    const CubicTap& tap = columns[x];
    const Element* __restrict p0 = inSource + tap.mIndex[0] * C;
    const Element* __restrict p1 = inSource + tap.mIndex[1] * C;
    const Element* __restrict p2 = inSource + tap.mIndex[2] * C;
    const Element* __restrict p3 = inSource + tap.mIndex[3] * C;
    const uint32_t w0 = static_cast<uint32_t>(tap.mWeight[0]), w1 = static_cast<uint32_t>(tap.mWeight[1]);
    const uint32_t w2 = static_cast<uint32_t>(tap.mWeight[2]), w3 = static_cast<uint32_t>(tap.mWeight[3]);
    for (int c = 0; c < C; ++c) {
      // The basis weights are never negative and sum to at most 65536: no overflow, no clamping.
      outRow[x * C + c] = static_cast<Element>((w0 * p0[c] + w1 * p1[c] + w2 * p2[c] + w3 * p3[c]) >> 16);
    }
  }
}

template <class I>
bool CubicResizer<I>::Resize(const I& inSource, I& ioDestination) {
  constexpr int C = PixelTraits<I>::kChannels;
  VEK_ASSERT(ioDestination.GetWidth() == mDstWidth && ioDestination.GetHeight() == mDstHeight);
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, mDstWidth, mDstHeight)) return false;
  if (mColumns.empty() || mRows.empty()) return false;
  const size_t rowLength = static_cast<size_t>(mDstWidth) * C;
  // Scratch of the call, so one resizer may serve several threads.
  std::vector<Element> ringRows(rowLength * 4);
  // Which source row each ring slot holds; a row r always goes to slot r & 3, and the four taps of
  // an output row are consecutive rows, so they never share a slot.
  int held[4] = {-1, -1, -1, -1};
  for (int y = 0; y < mDstHeight; ++y) {
    const CubicTap& rowTap = mRows[static_cast<size_t>(y)];
    const Element* ring[4];
    for (int k = 0; k < 4; ++k) {
      const int sourceRow = rowTap.mIndex[k];
      const int slot = sourceRow & 3;
      Element* slotRow = ringRows.data() + rowLength * static_cast<size_t>(slot);
      if (held[slot] != sourceRow) {
        FilterRow(ElementRow(inSource, sourceRow), slotRow);
        held[slot] = sourceRow;
      }
      ring[k] = slotRow;
    }
    const uint32_t w0 = static_cast<uint32_t>(rowTap.mWeight[0]);
    const uint32_t w1 = static_cast<uint32_t>(rowTap.mWeight[1]);
    const uint32_t w2 = static_cast<uint32_t>(rowTap.mWeight[2]);
    const uint32_t w3 = static_cast<uint32_t>(rowTap.mWeight[3]);
    Element* __restrict out = ElementRow(ioDestination, y);
    const Element* __restrict r0 = ring[0];
    const Element* __restrict r1 = ring[1];
    const Element* __restrict r2 = ring[2];
    const Element* __restrict r3 = ring[3];
    for (size_t i = 0; i < rowLength; ++i)
      out[i] = static_cast<Element>((w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i]) >> 16);
  }
  return true;
}

template class CubicResizer<GreyImage>;
template class CubicResizer<RGBImage>;

}  // namespace vek::ip
