// Copy (op 0): the conversion of rows between the nineteen pixel types, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/CopyPixel.h"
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

namespace rowops {
constexpr RowOpTable kCopyRowOps = BuildRowOpTable<RowOp_Copy>();
}  // namespace rowops

}  // namespace vek::gfx
