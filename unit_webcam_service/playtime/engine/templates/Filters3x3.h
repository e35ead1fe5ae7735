// Three 3 x 3 count filters on 8-bit images: each pixel tested, the tests counted over its 3 x 3
// neighbourhood (edges repeated), and the output set to 255 or 0 by the count. Input and output
// have one size and may be one image.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

namespace vek::gfx {

// 255 where at least 5 of the nine hold a value from 1 to 249.
void DesparkleFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput);
// 255 where all nine are non-zero.
void ErodeFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput);
// 255 where none of the nine is non-zero.
void EmptyNeighbourhoodFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput);

}  // namespace vek::gfx
