// Chooses and makes the resizer of a filter code for a source and destination size.
#pragma once

#include "unit_webcam_service/gfx/ip/Resizer.h"

#include <memory>

namespace vek::ip {

// Filter codes: 0 cubic corner-aligned, 1 cubic centre-aligned, 2 linear corner-aligned, 3 the
// 2 by 2 mean when halving else linear centre-aligned, 4 nearest pixel from the corner, 6 the cross
// kernel when halving, 7 the [1 2 1] kernel when halving, 8 linear at 0.125 with coarse weights,
// 9 area average, 10 the 2 by 2 maximum when halving; 5, and 6, 7 and 10 when not halving, and any
// other code, nearest pixel with a start offset. Halving: each destination side is its source
// side divided by 2, rounded up. Nothing for a side of 0 or less.
template <class I>
std::unique_ptr<Resizer<I>> CreateResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode);

extern template std::unique_ptr<Resizer<GreyImage>> CreateResizer<GreyImage>(int, int, int, int, int);
extern template std::unique_ptr<Resizer<RGBImage>> CreateResizer<RGBImage>(int, int, int, int, int);

}  // namespace vek::ip
