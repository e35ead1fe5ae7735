// Row kernels for the YUV region conversions of every camera frame: 4:2:2 and 4:2:0 sources at step
// 1 into 8-bit RGB and RGBA in either order. The vector twin computes the table terms exactly (the
// same 32-bit products, arithmetic shifts and clamp), so its bytes are the tables' bytes.
#pragma once

#include <cstdint>

namespace vek::gfx {

enum class YUVRowKernelOutput { None, BGRA, RGBA, BGR, RGB };

// One row of the region conversion at step 1, laid out as every kernel with vector twins is
// (vek/CpuFeatures.h): the plain row, and beside it the AVX2 twin that covers the start of the row
// and says how far it got; the plain row does the rest, with the same bytes.
//
// Luma of pixel i is at inY + i x (2 when inChromaStep is 4, else 1); pixels 2k and 2k + 1 share the
// chroma at inU + k x inChromaStep and inV + k x inChromaStep (an odd inCount ends on a pixel whose
// pair partner is not written). Chroma steps: 4 packed 4:2:2 (Y, U and V within one four-byte group),
// 2 one interleaved chroma plane (U and V a byte apart), 1 separate chroma planes. The tables must
// have been built.
void ConvertYUVRowPlain(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                        uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput);

// Whole blocks of 32 pixels of ConvertYUVRowPlain; returns how many pixels it wrote (0 for a layout
// it does not take). Call it only where CpuHasAVX2 says yes.
int ConvertYUVRowAVX2(const uint8_t* inY, const uint8_t* inU, const uint8_t* inV, int inChromaStep,
                      uint8_t* outDst, int inCount, YUVRowKernelOutput inOutput);

}  // namespace vek::gfx
