// Blend (op 1): a source pixel over a destination pixel with straight alpha, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

namespace vek::gfx {

// A source without alpha writes the Copy conversion, so those pairs run Copy's own rows.
template <class S, class D>
  requires(!rowops::kHasAlpha<S>)
struct RowLoop<RowOp_Blend, S, D> : rowops::SharedCopyRowLoop<S, D> {};

// Four 8-bit channels over four 8-bit channels, the compositing of every frame: whole blocks by the
// vector kernel, the rest by the per-pixel rule.
template <class S, class D>
  requires(rowops::kKind<S> == rowops::Kind::Colour8 && rowops::kKind<D> == rowops::Kind::Colour8 &&
           rowops::kHasAlpha<S> && rowops::kHasAlpha<D>)
struct RowLoop<RowOp_Blend, S, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = rowops::BlendRow8888(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst), inCount,
                                          S::kRed != D::kRed, false);
    ApplyPixels<RowOp_Blend, S, D>(inSrc, ioDst, done, inCount);
  }
};

template <class D>
  requires(rowops::kKind<D> == rowops::Kind::Colour8 && rowops::kHasAlpha<D>)
struct RowLoop<RowOp_Blend, PixelRGBA32f, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const float* src = static_cast<const float*>(inSrc);
    uint8_t* dst = static_cast<uint8_t*>(ioDst);
    for (int done = 0; done < inCount;) {
      done += rowops::BlendRowFloatOver8888(src + 4 * done, dst + 4 * done, inCount - done, D::kRed != 0);
      // The kernel stopped before a block it leaves to the per-pixel rule, or before the tail.
      const int next = done + 4 < inCount ? done + 4 : inCount;
      ApplyPixels<RowOp_Blend, PixelRGBA32f, D>(inSrc, ioDst, done, next);
      done = next;
    }
  }
};

namespace rowops {
constexpr RowOpTable kBlendRowOps = BuildRowOpTable<RowOp_Blend>();
}  // namespace rowops

}  // namespace vek::gfx
