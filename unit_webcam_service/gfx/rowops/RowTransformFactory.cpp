#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/rowops/RowOpTransform.h"

namespace vek::gfx {

int GetRowOpPixelIndex(int inFormat) {
  for (int i = 0; i < rowops::kPixelTypeCount; ++i)
    if (kRowOpPixelCodes[i] == inFormat) return i;
  return -1;
}

namespace {
// Each operation's table, by op number.
constexpr const rowops::RowOpTable* kOpTables[] = {
    &rowops::kCopyRowOps,                // RowOp_Copy
    &rowops::kBlendRowOps,               // RowOp_Blend
    &rowops::kModulateRowOps,            // RowOp_Modulate
    &rowops::kEraseRowOps,               // RowOp_Erase
    &rowops::kAddRowOps,                 // RowOp_Add
    &rowops::kSubtractRowOps,            // RowOp_Subtract
    &rowops::kBlendPremultipliedRowOps,  // RowOp_BlendPremultiplied
};
}  // namespace

VirtualRowTransform* CreateRowTransform(int inSrcType, int inDstType, int inOp) {
  if (inSrcType == PixelFormat_YUV && inDstType != PixelFormat_YUV) return CreateYUV2RGBTransform(inDstType);
  if (inDstType == PixelFormat_YUV && inSrcType != PixelFormat_YUV) return CreateRGB2YUVTransform(inSrcType, inOp);
  const int src = GetRowOpPixelIndex(inSrcType), dst = GetRowOpPixelIndex(inDstType);
  if (src < 0 || dst < 0 || inOp < 0 || inOp >= int(std::size(kOpTables)) || !kOpTables[inOp]) return nullptr;
  return (*kOpTables[inOp])[size_t(src) * rowops::kPixelTypeCount + size_t(dst)]();
}

}  // namespace vek::gfx
