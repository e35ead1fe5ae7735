// Copy (op 0): the conversion of rows between the nineteen pixel types, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/CopyPixel.h"
#include "unit_webcam_service/gfx/rowops/RowKernels.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

#include <cstring>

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

template <> struct RowLoop<0, PixelBGRA, PixelBGR> : KernelRowLoop<PixelBGRA, PixelBGR, rowops::ShuffleRow4To3, false> {};
template <> struct RowLoop<0, PixelRGBA, PixelRGB> : KernelRowLoop<PixelRGBA, PixelRGB, rowops::ShuffleRow4To3, false> {};
template <> struct RowLoop<0, PixelBGRA, PixelRGB> : KernelRowLoop<PixelBGRA, PixelRGB, rowops::ShuffleRow4To3, true> {};
template <> struct RowLoop<0, PixelRGBA, PixelBGR> : KernelRowLoop<PixelRGBA, PixelBGR, rowops::ShuffleRow4To3, true> {};
template <> struct RowLoop<0, PixelBGR, PixelBGRA> : KernelRowLoop<PixelBGR, PixelBGRA, rowops::ShuffleRow3To4, false> {};
template <> struct RowLoop<0, PixelRGB, PixelRGBA> : KernelRowLoop<PixelRGB, PixelRGBA, rowops::ShuffleRow3To4, false> {};
template <> struct RowLoop<0, PixelBGR, PixelRGBA> : KernelRowLoop<PixelBGR, PixelRGBA, rowops::ShuffleRow3To4, true> {};
template <> struct RowLoop<0, PixelRGB, PixelBGRA> : KernelRowLoop<PixelRGB, PixelBGRA, rowops::ShuffleRow3To4, true> {};

namespace {
int Swap4(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool) { return rowops::SwapRow4(inSrc, outDst, inCount); }
int Pack565(const uint8_t* inSrc, uint8_t* outDst, int inCount, bool inRedFirst) {
  return rowops::PackRow565(inSrc, reinterpret_cast<uint16_t*>(outDst), inCount, inRedFirst);
}
}  // namespace

template <> struct RowLoop<0, PixelBGRA, PixelRGBA> : KernelRowLoop<PixelBGRA, PixelRGBA, Swap4, false> {};
template <> struct RowLoop<0, PixelRGBA, PixelBGRA> : KernelRowLoop<PixelRGBA, PixelBGRA, Swap4, false> {};
template <> struct RowLoop<0, PixelBGRA, PixelRGB565> : KernelRowLoop<PixelBGRA, PixelRGB565, Pack565, false> {};
template <> struct RowLoop<0, PixelRGBA, PixelRGB565> : KernelRowLoop<PixelRGBA, PixelRGB565, Pack565, true> {};

namespace rowops {
constexpr RowOpTable kCopyRowOps = BuildRowOpTable<RowOp_Copy>();
constexpr RowLoopTable kCopyRowLoops = []<std::size_t... I>(std::index_sequence<I...>) {
  return RowLoopTable{&RowLoop<RowOp_Copy, PixelAt<I / kPixelTypeCount>, PixelAt<I % kPixelTypeCount>>::Run...};
}(std::make_index_sequence<kPixelTypeCount * kPixelTypeCount>{});
}  // namespace rowops

}  // namespace vek::gfx
