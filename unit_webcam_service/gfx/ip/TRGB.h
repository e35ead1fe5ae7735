// One pixel of three channels in red, green, blue order, nothing between them.
#pragma once

namespace vek::ip {

template <class C>
struct TRGB {
  C mRed;
  C mGreen;
  C mBlue;
};

static_assert(sizeof(TRGB<unsigned char>) == 3);

}  // namespace vek::ip
