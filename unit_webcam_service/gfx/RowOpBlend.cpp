// Blend (op 1): a source pixel over a destination pixel with straight alpha, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/BlendPixel.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

namespace vek::gfx {

// A source without alpha writes the Copy conversion, so those pairs run Copy's own rows.
template <class S, class D>
  requires(!rowops::kHasAlpha<S>)
struct RowLoop<RowOp_Blend, S, D> : rowops::SharedCopyRowLoop<S, D> {};

namespace rowops {
constexpr RowOpTable kBlendRowOps = BuildRowOpTable<RowOp_Blend>();
}  // namespace rowops

}  // namespace vek::gfx
