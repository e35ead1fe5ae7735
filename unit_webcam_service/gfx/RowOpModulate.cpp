// Modulate (op 2): the colour of a destination pixel scaled by the grey of a source pixel, all 361
// ordered pairs.
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"
#include "unit_webcam_service/gfx/rowops/ScalePixel.h"

#include <type_traits>

namespace vek::gfx {

namespace {
// Sources of one size whose factor sits in the same element read alike (the green of both channel
// orders, the byte of UInt8 and Alpha8): their rows run one body.
template <class S>
using ModulateSource = std::conditional_t<std::is_same_v<S, PixelAlpha8>, PixelUInt8, rowops::RedFirstTwin<S>>;
}  // namespace

template <class S, class D>
  requires(rowops::kKind<D> != rowops::Kind::Alpha8)
struct RowLoop<RowOp_Modulate, S, D>
    : rowops::SharedPixelRowLoop<RowOp_Modulate, ModulateSource<S>, D> {};

template <class S>
struct RowLoop<RowOp_Modulate, S, PixelAlpha8> : rowops::UntouchedRowLoop {};

namespace rowops {
constexpr RowOpTable kModulateRowOps = BuildRowOpTable<RowOp_Modulate>();
}  // namespace rowops

}  // namespace vek::gfx
