// Erase (op 3): the colour of a destination pixel scaled by the complement of a source pixel's
// alpha, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"
#include "unit_webcam_service/gfx/rowops/ScalePixel.h"

namespace vek::gfx {

namespace {
// A source without alpha is opaque everywhere and is never read: one body per destination serves
// all eleven such sources.
template <class D>
[[gnu::noinline]] void EraseOpaqueRow(void* ioDst, int inCount) {
  D* d = static_cast<D*>(ioDst);
  for (int i = 0; i < inCount; ++i) rowops::EraseOpaque(d[i]);
}
}  // namespace

// Both channel orders keep their alpha in the same element: their rows run one body.
template <class S, class D>
  requires(rowops::kKind<D> != rowops::Kind::Alpha8 && rowops::kHasAlpha<S> &&
           !(rowops::kIsColour8888<S> && rowops::kIsColour8888<D>))
struct RowLoop<RowOp_Erase, S, D> : rowops::SharedPixelRowLoop<RowOp_Erase, rowops::RedFirstTwin<S>, D> {};

template <class S, class D>
  requires(rowops::kKind<D> != rowops::Kind::Alpha8 && !rowops::kHasAlpha<S>)
struct RowLoop<RowOp_Erase, S, D> {
  static void Run(const void*, void* ioDst, int inCount) { EraseOpaqueRow<D>(ioDst, inCount); }
};

template <class S>
struct RowLoop<RowOp_Erase, S, PixelAlpha8> : rowops::UntouchedRowLoop {};

// RGBA and BGRA onto RGBA and BGRA: whole blocks by the vector kernel, the rest by the per-pixel rule.
template <class S, class D>
  requires(rowops::kIsColour8888<S> && rowops::kIsColour8888<D>)
struct RowLoop<RowOp_Erase, S, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = rowops::ScaleRow8888(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst), inCount, true);
    ApplyPixels<RowOp_Erase, S, D>(inSrc, ioDst, done, inCount);
  }
};

namespace rowops {
constexpr RowOpTable kEraseRowOps = BuildRowOpTable<RowOp_Erase>();
}  // namespace rowops

}  // namespace vek::gfx
