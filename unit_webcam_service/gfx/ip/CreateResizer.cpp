#include "unit_webcam_service/gfx/ip/CreateResizer.h"

#include "unit_webcam_service/gfx/ip/CubicResizer.h"
#include "unit_webcam_service/gfx/ip/HalvingResizer.h"
#include "unit_webcam_service/gfx/ip/LinearResizer.h"
#include "unit_webcam_service/gfx/ip/NearestPixel.h"
#include "unit_webcam_service/gfx/ip/PixelWeighted.h"

namespace vek::ip {

namespace {

bool Halves(int inSource, int inDestination) {
  const int64_t twice = 2 * static_cast<int64_t>(inDestination);
  return twice == inSource || twice - inSource == 1;
}

}  // namespace

template <class I>
std::unique_ptr<Resizer<I>> CreateResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode) {
  // The tables divide by the destination sides and index the source.
  if (inSrcWidth <= 0 || inSrcHeight <= 0 || inDstWidth <= 0 || inDstHeight <= 0) return nullptr;
  const bool halving = Halves(inSrcWidth, inDstWidth) && Halves(inSrcHeight, inDstHeight);
  const int sw = inSrcWidth, sh = inSrcHeight, dw = inDstWidth, dh = inDstHeight;
  switch (inCode) {
    case 0:
    case 1:
      return std::make_unique<CubicResizer<I>>(sw, sh, dw, dh, inCode);
    case 2:
    case 8:
      return std::make_unique<LinearResizer<I>>(sw, sh, dw, dh, inCode);
    case 3:
      if (halving) return std::make_unique<LinearCentreResizer<I>>(sw, sh);
      return std::make_unique<LinearResizer<I>>(sw, sh, dw, dh, inCode);
    case 4:
      return std::make_unique<NearestPixel<I, 0>>(sw, sh, dw, dh);
    case 6:
      if (halving) return std::make_unique<Down11411Resizer<I>>(sw, sh);
      break;
    case 7:
      if (halving) return std::make_unique<LinearCornerResizer<I>>(sw, sh);
      break;
    case 9:
      return std::make_unique<PixelWeighted<I>>(sw, sh, dw, dh);
    case 10:
      if (halving) return std::make_unique<MaxOfResizer<I>>(sw, sh);
      break;
    default:
      break;
  }
  return std::make_unique<NearestPixel<I, 1>>(sw, sh, dw, dh);
}

template std::unique_ptr<Resizer<GreyImage>> CreateResizer<GreyImage>(int, int, int, int, int);
template std::unique_ptr<Resizer<RGBImage>> CreateResizer<RGBImage>(int, int, int, int, int);

}  // namespace vek::ip
