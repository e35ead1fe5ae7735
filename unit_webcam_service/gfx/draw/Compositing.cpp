#include "unit_webcam_service/gfx/draw/Compositing.h"

#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleArithmetic.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleVector.h"
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <type_traits>

namespace vek::gfx {

namespace {

// Four 8-bit channels with alpha over the same: the pair every overlay of an 8-bit frame composites.
template <class Dst>
constexpr bool AlphaLast() {
  if constexpr (rowops::kKind<Dst> == rowops::Kind::Colour8 && rowops::kHasAlpha<Dst>) {
    return sizeof(Dst) == 4 && Dst::kAlpha == 3;
  } else {
    return false;
  }
}

template <class Work, class Dst>
constexpr bool kVectorPair = std::is_same_v<Work, Dst> && AlphaLast<Dst>();

// Whole blocks by the vector kernel (the same bytes as the per-pixel rule), the rest pixel by pixel.
template <int Op, class Work, class Dst>
void BlendSpan(Dst* ioDst, const Work* inWork, int inCount) {
  int done = 0;
  if constexpr (kVectorPair<Work, Dst>) {
    done = rowops::BlendRow8888(reinterpret_cast<const uint8_t*>(inWork), reinterpret_cast<uint8_t*>(ioDst), inCount,
                                false, Op == RowOp_BlendPremultiplied);
  }
  for (int k = done; k < inCount; ++k) RowOpPixel<Op, Work, Dst>(ioDst + k, inWork + k);
}

}  // namespace

template <int Op, class Work, class Dst>
void CompositeRow(Dst* ioDstRow, int inWidth, const Work* inWorkRow) {
  static_assert(Op == RowOp_Blend || Op == RowOp_BlendPremultiplied, "compositing rules only");
  BlendSpan<Op, Work, Dst>(ioDstRow, inWorkRow, inWidth);
}

template <class Dst>
void CompositeRowSelect(Dst* ioDstRow, int inWidth, const Dst* inWorkRow, bool inPremultiplied) {
  if (!inPremultiplied) {
    CompositeRow<RowOp_Blend, Dst, Dst>(ioDstRow, inWidth, inWorkRow);
  } else if constexpr (!std::is_same_v<Dst, PixelAlpha8>) {
    CompositeRow<RowOp_BlendPremultiplied, Dst, Dst>(ioDstRow, inWidth, inWorkRow);
  }
}

template <int Op, class Work, class Dst>
void CompositeRows(Dst* ioDstRow, int inWidth, const Work* inRow0, const Work* inRow1,
                   const Work* const* inMiddleRows, ResampleWeightOf<Work> inWeight0,
                   ResampleWeightOf<Work> inWeight1, int inMiddleCount) {
  static_assert(Op == RowOp_Blend || Op == RowOp_BlendPremultiplied, "compositing rules only");
  if constexpr (Op == RowOp_BlendPremultiplied && std::is_same_v<Dst, PixelAlpha8>) return;
  if constexpr (kVectorPair<Work, Dst>) {
    // The rows are combined a block at a time beside the destination, then blended as one span.
    constexpr int kBlock = 256, kMaxVectorMiddleRows = 16;
    Work combined[kBlock];
    for (int x0 = 0; x0 < inWidth; x0 += kBlock) {
      const int count = inWidth - x0 < kBlock ? inWidth - x0 : kBlock;
      if (inMiddleCount <= kMaxVectorMiddleRows) {
        // Channel by channel the combination is the element rule of the row blends, vectorised.
        const auto bytes = [x0](const Work* inRow) { return reinterpret_cast<const uint8_t*>(inRow + x0); };
        const uint8_t* middles[kMaxVectorMiddleRows];
        for (int j = 0; j < inMiddleCount; ++j) middles[j] = bytes(inMiddleRows[j]);
        resample::BlendElements(reinterpret_cast<uint8_t*>(combined), 4 * count, bytes(inRow0), bytes(inRow1), middles,
                                inWeight0, inWeight1, inMiddleCount);
      } else {
        for (int k = 0; k < count; ++k) {
          combined[k] = resample::CombineRows<Work, true>(x0 + k, inRow0, inRow1, inMiddleRows, inWeight0, inWeight1,
                                                          inMiddleCount);
        }
      }
      BlendSpan<Op, Work, Dst>(ioDstRow + x0, combined, count);
    }
    return;
  }
  // The combination is chosen once per call.
  if (inMiddleCount == 0) {
    for (int x = 0; x < inWidth; ++x) {
      const Work c = resample::TwoSample(inRow0[x], inRow1[x], inWeight0, inWeight1);
      RowOpPixel<Op, Work, Dst>(ioDstRow + x, &c);
    }
  } else {
    for (int x = 0; x < inWidth; ++x) {
      const Work c = resample::CombineRows<Work, true>(x, inRow0, inRow1, inMiddleRows, inWeight0, inWeight1,
                                                       inMiddleCount);
      RowOpPixel<Op, Work, Dst>(ioDstRow + x, &c);
    }
  }
}

#define VEK_COMPOSITE_PAIR(Work, Dst)                                                                         \
  template void CompositeRow<RowOp_Blend, Work, Dst>(Dst*, int, const Work*);                                 \
  template void CompositeRow<RowOp_BlendPremultiplied, Work, Dst>(Dst*, int, const Work*);                    \
  template void CompositeRows<RowOp_Blend, Work, Dst>(Dst*, int, const Work*, const Work*, const Work* const*, \
                                                      ResampleWeightOf<Work>, ResampleWeightOf<Work>, int);   \
  template void CompositeRows<RowOp_BlendPremultiplied, Work, Dst>(                                           \
      Dst*, int, const Work*, const Work*, const Work* const*, ResampleWeightOf<Work>, ResampleWeightOf<Work>, \
      int);

// Destinations with alpha, composited from their own type.
VEK_COMPOSITE_PAIR(PixelBGRA, PixelBGRA)
VEK_COMPOSITE_PAIR(PixelRGBA, PixelRGBA)
VEK_COMPOSITE_PAIR(PixelBGRA16, PixelBGRA16)
VEK_COMPOSITE_PAIR(PixelRGBA16, PixelRGBA16)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelRGBA32f)
VEK_COMPOSITE_PAIR(PixelGreyAlpah8, PixelGreyAlpah8)
VEK_COMPOSITE_PAIR(PixelGreyAlpah32f, PixelGreyAlpah32f)
// Alpha8 has the straight rule alone; its premultiplied loops leave the row as it is.
VEK_COMPOSITE_PAIR(PixelAlpha8, PixelAlpha8)
// Destinations without alpha, composited from float RGBA.
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelBGR)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelRGB)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelBGR16)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelRGB16)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelRGB565)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelRGB32f)
VEK_COMPOSITE_PAIR(PixelRGBA32f, Pixel2D32f)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelUInt8)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelUInt16)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelFloat32)
VEK_COMPOSITE_PAIR(PixelRGBA32f, PixelDouble64)

#undef VEK_COMPOSITE_PAIR

template void CompositeRowSelect<PixelGreyAlpah8>(PixelGreyAlpah8*, int, const PixelGreyAlpah8*, bool);
template void CompositeRowSelect<PixelAlpha8>(PixelAlpha8*, int, const PixelAlpha8*, bool);

}  // namespace vek::gfx
