// BlendPremultiplied (op 6): a source pixel whose colour is already weighted by its alpha, over a
// destination pixel, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

namespace vek::gfx {

// A source without alpha writes the Copy conversion, so those pairs run Copy's own rows.
template <class S, class D>
  requires(!rowops::kHasAlpha<S>)
struct RowLoop<RowOp_BlendPremultiplied, S, D> : rowops::SharedCopyRowLoop<S, D> {};

// Four 8-bit channels over four 8-bit channels, the compositing of every frame: whole blocks by the
// vector kernel, the rest by the per-pixel rule.
template <class S, class D>
  requires(rowops::kKind<S> == rowops::Kind::Colour8 && rowops::kKind<D> == rowops::Kind::Colour8 &&
           rowops::kHasAlpha<S> && rowops::kHasAlpha<D>)
struct RowLoop<RowOp_BlendPremultiplied, S, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = rowops::BlendRow8888(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst), inCount,
                                          S::kRed != D::kRed, true);
    ApplyPixels<RowOp_BlendPremultiplied, S, D>(inSrc, ioDst, done, inCount);
  }
};

namespace rowops {
constexpr RowOpTable kBlendPremultipliedRowOps = BuildRowOpTable<RowOp_BlendPremultiplied>();
}  // namespace rowops

}  // namespace vek::gfx
