// Copy (op 0): the conversion of rows between the nineteen pixel types, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/CopyPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {
void CopyBytes(const void* inSrc, void* ioDst, int inCount, size_t inPixelSize) {
  if (inCount > 0) std::memmove(ioDst, inSrc, size_t(inCount) * inPixelSize);
}
}  // namespace

// A type onto itself, and Alpha8 onto UInt8, are plain byte copies: one body serves them all.
template <class S>
struct RowLoop<0, S, S> {
  static void Run(const void* inSrc, void* ioDst, int inCount) { CopyBytes(inSrc, ioDst, inCount, sizeof(S)); }
};
template <>
struct RowLoop<0, PixelAlpha8, PixelUInt8> {
  static void Run(const void* inSrc, void* ioDst, int inCount) { CopyBytes(inSrc, ioDst, inCount, 1); }
};

// The 8-bit colour pairs of every camera frame run a vector kernel over whole blocks and finish
// the row with the per-pixel rule.
template <class S, class D, int (*Kernel)(const uint8_t*, uint8_t*, int, bool), bool Flag>
struct KernelRowLoop {
  static void Run(const void* inSrc, void* ioDst, int inCount) {
    const int done = Kernel(static_cast<const uint8_t*>(inSrc), static_cast<uint8_t*>(ioDst), inCount, Flag);
    ApplyPixels<RowOp_Copy, S, D>(inSrc, ioDst, done, inCount);
  }
};

namespace {
int Swap4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool) { return rowops::SwapRow4(inSrc, outDst, inCount); }
int Swap3(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool) { return rowops::SwapRow3(inSrc, outDst, inCount); }
int Pack565(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inRedFirst) {
  return rowops::PackRow565(inSrc, reinterpret_cast<uint16_t*>(outDst), inCount, inRedFirst);
}

template <class P>
constexpr bool kIs8BitColour = rowops::kKind<P> == rowops::Kind::Colour8;
}  // namespace

// RGBA, BGRA, RGB and BGR among themselves: dropping or adding the alpha byte, or exchanging red and blue
// (three-byte pixels below).
template <class S, class D>
  requires(kIs8BitColour<S> && kIs8BitColour<D> && !std::is_same_v<S, D> && S::kChannels + D::kChannels > 6)
struct RowLoop<RowOp_Copy, S, D>
    : KernelRowLoop<S, D,
                    S::kChannels == D::kChannels ? Swap4
                    : S::kChannels == 4          ? rowops::ShuffleRow4To3
                                                 : rowops::ShuffleRow3To4,
                    S::kRed != D::kRed> {};

// RGB onto BGR and back: the engine turns each camera frame so.
template <class S, class D>
  requires(kIs8BitColour<S> && kIs8BitColour<D> && S::kChannels == 3 && D::kChannels == 3 && S::kRed != D::kRed)
struct RowLoop<RowOp_Copy, S, D> : KernelRowLoop<S, D, Swap3, true> {};

// RGBA and BGRA onto RGB565.
template <class S>
  requires(kIs8BitColour<S> && S::kChannels == 4)
struct RowLoop<RowOp_Copy, S, PixelRGB565> : KernelRowLoop<S, PixelRGB565, Pack565, S::kRed == 0> {};

// RGBA, BGRA, RGB and BGR onto grey: the engine takes the full-size grey of each camera frame so.
template <class S>
  requires(kIs8BitColour<S> && S::kGreen == 1)
struct RowLoop<RowOp_Copy, S, PixelUInt8> : KernelRowLoop<S, PixelUInt8, rowops::GreenRow, S::kChannels == 4> {};

namespace rowops {
constexpr RowOpTable kCopyRowOps = BuildRowOpTable<RowOp_Copy>();
constexpr RowLoopTable kCopyRowLoops = []<std::size_t... I>(std::index_sequence<I...>) {
  return RowLoopTable{&RowLoop<RowOp_Copy, PixelAt<I / kPixelTypeCount>, PixelAt<I % kPixelTypeCount>>::Run...};
}(std::make_index_sequence<kPixelTypeCount * kPixelTypeCount>{});
}  // namespace rowops

}  // namespace vek::gfx
