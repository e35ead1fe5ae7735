// Creating row transforms from three run-time integers: the source and destination pixel-format
// codes and the operation. The transform classes are instantiated only inside the row-operation
// library; callers see them through VirtualRowTransform.
#pragma once

#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"

namespace vek::gfx {

enum RowOp : int {
  RowOp_Copy = 0,
  RowOp_Blend = 1,
  RowOp_Modulate = 2,
  RowOp_Erase = 3,
  RowOp_Add = 4,
  RowOp_Subtract = 5,
  RowOp_BlendPremultiplied = 6,
};

// The classes the factories return (defined in the library only).
template <int Op, class SrcPixel, class DstPixel>
class TVirtualRowOpTransform;
template <int Op, class SrcPixel>
class RGB2YUVTransform;
template <class DstPixel>
class YUV2RGBTransform;

// A new transform owned by the caller, or null when the request is not served: either type outside
// the nineteen pixel types (packed "YUV" aside) or an operation outside 0..6. A request with "YUV" on
// exactly one side is served by the two YUV factories below; "YUV" on both sides gets null.
VirtualRowTransform* CreateRowTransform(int inSrcType, int inDstType, int inOp);

// Packed 8-bit YUV into one of the nineteen types; null for any other code.
VirtualRowTransform* CreateYUV2RGBTransform(int inDstType);

// One of the nineteen types into packed 8-bit YUV. Types with alpha get Blend for op 1 and
// BlendPremultiplied for op 6; every other op, and every type without alpha, gets Copy.
VirtualRowTransform* CreateRGB2YUVTransform(int inSrcType, int inOp);

}  // namespace vek::gfx
