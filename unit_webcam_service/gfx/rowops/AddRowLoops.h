// Internal to the Add and Subtract units: the row loops both operations share, by op number.
#pragma once

#include "unit_webcam_service/gfx/rowops/AddPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

#include <type_traits>

namespace vek::gfx {
namespace rowops {

template <int Op>
constexpr bool kIsAddOrSubtract = Op == RowOp_Add || Op == RowOp_Subtract;

// A type onto itself whose channels all meet their own kind and scale: the row is one run of
// saturating element operations, whatever the channels mean.
template <class P>
constexpr bool kSaturatesByElement = kKind<P> == Kind::Colour8 || kKind<P> == Kind::Colour16 ||
                                     kKind<P> == Kind::UInt8 || kKind<P> == Kind::UInt16 ||
                                     kKind<P> == Kind::Alpha8;

template <bool Subtract, class T>
[[gnu::noinline]] void SaturateElements(const void* inSrc, void* ioDst, int inCount) {
  const T* s = static_cast<const T*>(inSrc);
  T* d = static_cast<T*>(ioDst);
  int i = 0;
  if constexpr (sizeof(T) == 1) i = SaturateRow8(s, d, inCount, Subtract);
  else i = SaturateRow16(s, d, inCount, Subtract);
  constexpr int32_t max = sizeof(T) == 1 ? 255 : 65535;
  for (; i < inCount; ++i) {
    const int32_t r = Subtract ? int32_t(d[i]) - s[i] : int32_t(d[i]) + s[i];
    d[i] = T(r < 0 ? 0 : r > max ? max : r);
  }
}

}  // namespace rowops

template <int Op, class S, class D>
  requires(rowops::kIsAddOrSubtract<Op> && rowops::kAddLeavesDestination<S, D>)
struct RowLoop<Op, S, D> : rowops::UntouchedRowLoop {};

template <int Op, class S, class D>
  requires(rowops::kIsAddOrSubtract<Op> && !rowops::kAddLeavesDestination<S, D> &&
           !(std::is_same_v<S, D> && rowops::kSaturatesByElement<S>) &&
           !(rowops::kIsColour8888<S> && rowops::kIsColour8888<D>))
struct RowLoop<Op, S, D> : rowops::SharedPixelRowLoop<Op, S, D> {};

// RGBA onto BGRA and back: whole blocks by the vector kernel, the rest by the per-pixel rule.
template <int Op, class S, class D>
  requires(rowops::kIsAddOrSubtract<Op> && rowops::kIsColour8888<S> && rowops::kIsColour8888<D> &&
           !std::is_same_v<S, D>)
struct RowLoop<Op, S, D> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = rowops::SaturateSwappedRow8888(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst),
                                                    inCount, Op == RowOp_Subtract);
    ApplyPixels<Op, S, D>(inSrc, ioDst, done, inCount);
  }
};

template <int Op, class P>
  requires(rowops::kIsAddOrSubtract<Op> && rowops::kSaturatesByElement<P>)
struct RowLoop<Op, P, P> {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    using T = typename P::Element;
    if (inCount > 0)
      rowops::SaturateElements<Op == RowOp_Subtract, T>(inSrc, ioDst, inCount * int(sizeof(P) / sizeof(T)));
  }
};

}  // namespace vek::gfx
