// Internal to the row-operation units: the per-pixel rule of an operation for one ordered pair of
// pixel types. Each operation's unit specialises RowOpPixelRule for its op number.
#pragma once

namespace vek::gfx {

template <int Op, class SrcPixel, class DstPixel>
struct RowOpPixelRule;

// Applies operation Op to one destination pixel from one source pixel.
template <int Op, class SrcPixel, class DstPixel>
inline void RowOpPixel(DstPixel* ioDst, const SrcPixel* inSrc) {
  RowOpPixelRule<Op, SrcPixel, DstPixel>::Apply(*ioDst, *inSrc);
}

}  // namespace vek::gfx
