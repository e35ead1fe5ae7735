// The unscaled members of the drawing path: every source row converted to Work once, then copied or
// composited in place over the destination row.
#include "unit_webcam_service/gfx/draw/Compositing.h"
#include "unit_webcam_service/gfx/draw/ImageBlitter.h"
#include "unit_webcam_service/gfx/draw/ImageBlitterPairs.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/rowops/PixelTraits.h"

#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

template <int Op, class Work, class Dst>
void CopyRows(ImageBlitter<Work, Dst>& ioBlitter, const typename ImageBlitter<Work, Dst>::DstView& inView,
              bool inBlend) {
  constexpr bool kSameType = std::is_same_v<Work, Dst>;
  const int32_t width = ioBlitter.GetWidth(), height = ioBlitter.GetHeight();
  if (!ioBlitter.CanReadSource() || inView.GetPixels() == nullptr) return;
  if (width != inView.GetWidth() || height != inView.GetHeight()) return;
  // A destination without alpha blends only through float RGBA; from its own type it is a copy.
  const bool blend = rowops::kHasAlpha<Work> && (inBlend || !kSameType);
  if (!kSameType && !blend) return;
  for (int32_t i = 0; i < height; ++i) {
    const Work* s = reinterpret_cast<const Work*>(ioBlitter.GetSourceRow(i));
    Dst* d = reinterpret_cast<Dst*>(inView.GetRow(i));
    if (!blend) {
      if constexpr (kSameType) std::memcpy(d, s, size_t(width) * sizeof(Work));
      continue;
    }
    if constexpr (rowops::kHasAlpha<Work>) {
      if constexpr (std::is_same_v<Dst, PixelGreyAlpah8> || std::is_same_v<Dst, PixelAlpha8>)
        CompositeRowSelect(d, width, s, Op == RowOp_BlendPremultiplied);
      else
        CompositeRow<Op>(d, width, s);
    }
  }
}

}  // namespace

template <class Work, class Dst>
void ImageBlitter<Work, Dst>::CopyInto(const DstView& inView, bool inBlend) {
  CopyRows<RowOp_Blend>(*this, inView, inBlend);
}

template <class Work, class Dst>
void ImageBlitter<Work, Dst>::CopyIntoPremultiplied(const DstView& inView, bool inBlend) {
  CopyRows<RowOp_BlendPremultiplied>(*this, inView, inBlend);
}

#define VEK_BLITTER_COPY(Work, Dst)                                                                    \
  template void ImageBlitter<Work, Dst>::CopyInto(const ImageBlitter<Work, Dst>::DstView&, bool); \
  template void ImageBlitter<Work, Dst>::CopyIntoPremultiplied(const ImageBlitter<Work, Dst>::DstView&, bool);
VEK_FOR_EACH_BLIT_PAIR(VEK_BLITTER_COPY)
#undef VEK_BLITTER_COPY

}  // namespace vek::gfx
