// The one unit that instantiates the filter classes: 19 pixel classes x 3 modes.
#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"

#include "unit_webcam_service/gfx/filters/FilterSource.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

namespace {

bool ContainsItsPixel(const FilterWindow& inWindow) {
  return inWindow.left <= 0 && inWindow.right >= 0 && inWindow.top <= 0 && inWindow.bottom >= 0;
}

template <class Pixel, int Mode>
ImageSourcePtr BuildFilter(FilterSourceArgs& ioArgs) {
  // Allocated before the constructor takes the source: when the object cannot be had, the source
  // stays in the record, which deletes it.
  return ImageSourcePtr(new FilterSource<Pixel, Mode>(ioArgs));
}

}  // namespace

template <class Pixel>
void MakeFilterSource(FilterSourceArgs& ioArgs) {
  ImageSourcePtr made;
  switch (ioArgs.mMode) {
    case 0:
    case 1:
    case 2:
      // A window that leaves out its own pixel would place spans and rows outside the image.
      if (!ioArgs.mSource || !ContainsItsPixel(ioArgs.mWindow)) {
        ioArgs.mSource.reset();
        break;
      }
      if (ioArgs.mMode == 0) made = BuildFilter<Pixel, 0>(ioArgs);
      else if (ioArgs.mMode == 1) made = BuildFilter<Pixel, 1>(ioArgs);
      else made = BuildFilter<Pixel, 2>(ioArgs);
      break;
    default:
      made = std::move(ioArgs.mSource);
      break;
  }
  if (ioArgs.mResult.get() != made.get()) ioArgs.mResult = std::move(made);
  else made.release();  // already held as the result
}

#define VEK_FILTER_PIXEL_CLASSES(X)                                                                          \
  X(PixelRGBA) X(PixelRGB) X(PixelRGB565) X(PixelUInt8) X(PixelUInt16) X(PixelBGRA) X(PixelBGR) X(PixelAlpha8) \
      X(PixelRGBA16) X(PixelRGB16) X(PixelBGRA16) X(PixelBGR16) X(PixelFloat32) X(PixelRGBA32f) X(PixelRGB32f)  \
          X(PixelDouble64) X(PixelGreyAlpah32f) X(Pixel2D32f) X(PixelGreyAlpah8)
#define VEK_INSTANTIATE(P) template void MakeFilterSource<P>(FilterSourceArgs&);
VEK_FILTER_PIXEL_CLASSES(VEK_INSTANTIATE)
#undef VEK_INSTANTIATE

ImageSourcePtr CreateFilterSource(ImageSourcePtr inSource, const FilterWindow& inWindow, int32_t inMode) {
  if (!inSource) return nullptr;
  FilterSourceArgs args;
  args.mSource = std::move(inSource);
  args.mWindow = inWindow;
  args.mMode = inMode;
  switch (args.mSource->GetFormat()) {
#define VEK_CASE(P)         \
  case P::kCode:            \
    MakeFilterSource<P>(args); \
    break;
    VEK_FILTER_PIXEL_CLASSES(VEK_CASE)
#undef VEK_CASE
    default:
      break;  // no filter: the record deletes the source
  }
  return std::move(args.mResult);
}

}  // namespace vek::gfx
