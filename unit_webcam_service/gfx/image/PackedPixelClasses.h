// The 8-bit packed pixel classes that the row jobs over whole images are instantiated for. Only
// their sizes and channel counts matter to the arithmetic: channel order is the format's business.
#pragma once

#include <cstdint>

namespace vek::gfx {

// A three-channel pixel of C channels (I is the type its channels are computed in elsewhere).
template <class C, class I>
struct vekRGB_T {
  C mRed, mGreen, mBlue;
};
static_assert(sizeof(vekRGB_T<unsigned char, int>) == 3);

// The same with a fourth, alpha channel.
template <class C, class I>
struct vekRGBA_T {
  C mRed, mGreen, mBlue, mAlpha;
};
static_assert(sizeof(vekRGBA_T<unsigned char, int>) == 4);

// Packed "YUV": one luma and both chroma samples per pixel.
struct vekYUV {
  uint8_t mY, mU, mV;
};
static_assert(sizeof(vekYUV) == 3);

// A "YUY2" pixel pair: two luma samples sharing one U and one V.
struct vekYUY2 {
  uint8_t mY0, mU, mY1, mV;
};
static_assert(sizeof(vekYUY2) == 4);

using vekRGBA8 = vekRGBA_T<unsigned char, int>;
using vekRGB8 = vekRGB_T<unsigned char, int>;

}  // namespace vek::gfx
