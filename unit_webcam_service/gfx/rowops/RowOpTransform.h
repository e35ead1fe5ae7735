// Internal to the row-operation units: the transform class template, its row loop and the tables
// through which each operation's unit instantiates its classes. Only the units of the row-operation
// library include this, so no caller can instantiate a class of its own.
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

namespace vek::gfx {

// The row loop of (Op, S, D). The generic loop applies the per-pixel rule; an operation's unit may
// specialise it where a pair's rows can be done faster or share a body with another pair.
template <int Op, class S, class D>
inline void ApplyPixels(const void* inSrc, void* ioDst, int inFirst, int inCount) {
  const S* src = static_cast<const S*>(inSrc);
  D* dst = static_cast<D*>(ioDst);
  for (int i = inFirst; i < inCount; ++i) RowOpPixel<Op, S, D>(dst + i, src + i);
}

template <int Op, class S, class D>
struct RowLoop {
  static void Run(const void* inSrc, void* ioDst, int inCount) { ApplyPixels<Op, S, D>(inSrc, ioDst, 0, inCount); }
};

template <int Op, class SrcPixel, class DstPixel>
class TVirtualRowOpTransform final : public VirtualRowTransform {
 public:
  void TransformRow(const void* inSrc, void* ioDst, int inCount) override {
    RowLoop<Op, SrcPixel, DstPixel>::Run(inSrc, ioDst, inCount);
  }
  VirtualRowTransform* Clone() override { return new TVirtualRowOpTransform(); }
};

namespace rowops {

// The nineteen classes in the order of kRowOpPixelCodes.
using PixelTypeList =
    std::tuple<PixelRGBA, PixelRGB, PixelRGB565, PixelUInt8, PixelUInt16, PixelBGRA, PixelBGR, PixelAlpha8,
               PixelRGBA16, PixelRGB16, PixelBGRA16, PixelBGR16, PixelFloat32, PixelRGBA32f, PixelRGB32f,
               PixelDouble64, PixelGreyAlpah32f, Pixel2D32f, PixelGreyAlpah8>;
inline constexpr int kPixelTypeCount = 19;

template <int I>
using PixelAt = std::tuple_element_t<I, PixelTypeList>;

static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
  return ((PixelAt<I>::kCode == kRowOpPixelCodes[I]) && ...);
}(std::make_index_sequence<kPixelTypeCount>{}), "the type list follows the code list");

using RowTransformMaker = VirtualRowTransform* (*)();

// One maker per ordered pair, indexed source * 19 + destination.
using RowOpTable = std::array<RowTransformMaker, kPixelTypeCount * kPixelTypeCount>;

template <class T>
VirtualRowTransform* MakeRowTransform() {
  return new T();
}

template <int Op>
constexpr RowOpTable BuildRowOpTable() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return RowOpTable{&MakeRowTransform<TVirtualRowOpTransform<Op, PixelAt<I / kPixelTypeCount>,
                                                                PixelAt<I % kPixelTypeCount>>>...};
  }(std::make_index_sequence<kPixelTypeCount * kPixelTypeCount>{});
}

// Each operation's unit defines its table; the factory reads them.
extern const RowOpTable kCopyRowOps;
extern const RowOpTable kBlendRowOps;
extern const RowOpTable kBlendPremultipliedRowOps;
extern const RowOpTable kModulateRowOps;
extern const RowOpTable kEraseRowOps;
extern const RowOpTable kAddRowOps;
extern const RowOpTable kSubtractRowOps;

// The position of a pixel class, or of its code, in the type list.
constexpr int PixelIndexOf(int inCode) {
  for (int i = 0; i < kPixelTypeCount; ++i)
    if (kRowOpPixelCodes[i] == inCode) return i;
  return -1;
}
template <class P>
constexpr int kPixelIndex = PixelIndexOf(P::kCode);

// The red-first twin of a blue-first type: the same elements with red and blue exchanged. Every other
// type is its own twin. Rules that read neither red nor blue of a source give both twins the same rows.
constexpr int RedFirstCode(int inCode) {
  switch (inCode) {
    case PixelFormat_BGR: return PixelFormat_RGB;
    case PixelFormat_BGRA: return PixelFormat_RGBA;
    case PixelFormat_BGR16: return PixelFormat_RGB16;
    case PixelFormat_BGRA16: return PixelFormat_RGBA16;
  }
  return inCode;
}
template <class P>
using RedFirstTwin = PixelAt<PixelIndexOf(RedFirstCode(P::kCode))>;

// The Copy row loops by pair, for operations whose rows come out identical to Copy's for some pairs:
// they call these instead of instantiating the same loop again.
using RowLoopFn = void (*)(const void*, void*, int);
using RowLoopTable = std::array<RowLoopFn, kPixelTypeCount * kPixelTypeCount>;
extern const RowLoopTable kCopyRowLoops;

template <class S, class D>
struct SharedCopyRowLoop {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    kCopyRowLoops[size_t(kPixelIndex<S>) * kPixelTypeCount + size_t(kPixelIndex<D>)](inSrc, ioDst, inCount);
  }
};

// The per-pixel row of (Op, S, D) kept out of line: classes whose rows come out identical (the
// same rule over the same bytes) call one body instead of each inlining its own.
template <int Op, class S, class D>
[[gnu::noinline]] void PixelRowBody(const void* inSrc, void* ioDst, int inCount) {
  ApplyPixels<Op, S, D>(inSrc, ioDst, 0, inCount);
}

template <int Op, class S, class D>
struct SharedPixelRowLoop {
  static void Run(const void* inSrc, void* ioDst, int inCount) { PixelRowBody<Op, S, D>(inSrc, ioDst, inCount); }
};

// The row of every class whose rule writes nothing: the destination is left as it was.
struct UntouchedRowLoop {
  static void Run(const void*, void*, int) {}
};

}  // namespace rowops
}  // namespace vek::gfx
