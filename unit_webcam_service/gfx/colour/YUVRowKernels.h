// Vector kernels for the YUV region conversions of every camera frame: 4:2:2 and 4:2:0 sources at
// step 1 into 8-bit RGB and RGBA in either order. They compute the table terms exactly (the same
// 32-bit products, arithmetic shifts and clamp), so their bytes are the tables' bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

enum class YUVRowKernelOutput { None, BGRA, RGBA, BGR, RGB };

// Converts whole blocks of 32 pixels of one row and returns how many pixels it did (0 without the
// processor's support or for a layout it does not take). Luma of pixel i is at inY + i x (2 when
// inChromaStep is 4, else 1); pixels 2k and 2k + 1 share the chroma at inU + k x inChromaStep and
// inV + k x inChromaStep. Chroma steps: 4 packed 4:2:2 (Y, U and V within one four-byte group),
// 2 one interleaved chroma plane (U and V a byte apart), 1 separate chroma planes.
int ConvertYUVRowBlocks(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                        uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput);

}  // namespace vek::gfx
