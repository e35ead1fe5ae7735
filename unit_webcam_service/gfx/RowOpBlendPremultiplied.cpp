// BlendPremultiplied (op 6): a source pixel whose colour is already weighted by its alpha, over a
// destination pixel, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

namespace vek::gfx {

// A source without alpha writes the Copy conversion, so those pairs run Copy's own rows.
template <class S, class D>
  requires(!rowops::kHasAlpha<S>)
struct RowLoop<RowOp_BlendPremultiplied, S, D> : rowops::SharedCopyRowLoop<S, D> {};

namespace rowops {
constexpr RowOpTable kBlendPremultipliedRowOps = BuildRowOpTable<RowOp_BlendPremultiplied>();
}  // namespace rowops

}  // namespace vek::gfx
