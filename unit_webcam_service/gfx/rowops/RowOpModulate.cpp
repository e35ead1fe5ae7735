// Modulate (op 2): the colour of a destination pixel scaled by the grey of a source pixel, all 361
// ordered pairs.
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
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
  requires(rowops::kKind<D> != rowops::Kind::Alpha8 &&
           !(rowops::kIsColour8888<S> && rowops::kIsColour8888<D>))
struct RowLoop<RowOp_Modulate, S, D>
    : rowops::SharedPixelRowLoop<RowOp_Modulate, ModulateSource<S>, D> {};

template <class S>
struct RowLoop<RowOp_Modulate, S, PixelAlpha8> : rowops::UntouchedRowLoop {};

// RGBA and BGRA onto RGBA and BGRA: whole blocks by the vector kernel, the rest by the per-pixel rule.
template <class S, class D>
  requires(rowops::kIsColour8888<S> && rowops::kIsColour8888<D>)
struct RowLoop<RowOp_Modulate, S, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = rowops::ScaleRow8888(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst), inCount, false);
    ApplyPixels<RowOp_Modulate, S, D>(inSrc, ioDst, done, inCount);
  }
};

namespace rowops {
constexpr RowOpTable kModulateRowOps = BuildRowOpTable<RowOp_Modulate>();
}  // namespace rowops

}  // namespace vek::gfx
