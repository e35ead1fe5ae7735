// Modulate (op 2): the colour of a destination pixel scaled by the grey of a source pixel, all 361
// ordered pairs.
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"
#include "unit_webcam_service/gfx/rowops/ScalePixel.h"

namespace vek::gfx {

namespace {
// Sources of one size whose factor sits in the same element read alike (the green of both channel
// orders, the byte of UInt8 and Alpha8): their rows run one body.
template <class S>
struct ModulateSource {
  using type = S;
};
template <>
struct ModulateSource<PixelBGR> {
  using type = PixelRGB;
};
template <>
struct ModulateSource<PixelBGRA> {
  using type = PixelRGBA;
};
template <>
struct ModulateSource<PixelBGR16> {
  using type = PixelRGB16;
};
template <>
struct ModulateSource<PixelBGRA16> {
  using type = PixelRGBA16;
};
template <>
struct ModulateSource<PixelAlpha8> {
  using type = PixelUInt8;
};
}  // namespace

template <class S, class D>
  requires(rowops::kKind<D> != rowops::Kind::Alpha8)
struct RowLoop<RowOp_Modulate, S, D>
    : rowops::SharedPixelRowLoop<RowOp_Modulate, typename ModulateSource<S>::type, D> {};

template <class S>
struct RowLoop<RowOp_Modulate, S, PixelAlpha8> : rowops::UntouchedRowLoop {};

namespace rowops {
constexpr RowOpTable kModulateRowOps = BuildRowOpTable<RowOp_Modulate>();
}  // namespace rowops

}  // namespace vek::gfx
