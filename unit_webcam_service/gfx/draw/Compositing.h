// Row compositing of the drawing path: working pixels merged into destination pixels by the straight
// (RowOp 1, Blend) or premultiplied (RowOp 6, BlendPremultiplied) rule of the pair. Working types:
// the destination type itself for destinations with alpha (BGRA, RGBA, BGRA16, RGBA16, RGBA32f,
// GreyAlpah8, GreyAlpah32f, Alpha8), RGBA32f for destinations without (BGR, RGB, BGR16, RGB16,
// RGB565, RGB32f, 2D32f, UInt8, UInt16, Float32, Double64).
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"

namespace vek::gfx {

// For k = 0 .. inWidth - 1, left to right, working pixel k merged into destination pixel k by rule Op.
template <int Op, class Work, class Dst>
void CompositeRow(Dst* ioDstRow, int inWidth, const Work* inWorkRow);

// The loops of the GreyAlpah8 and Alpha8 destinations with the rule chosen at run time: set selects
// BlendPremultiplied, clear Blend. BlendPremultiplied leaves an Alpha8 row untouched.
template <class Dst>
void CompositeRowSelect(Dst* ioDstRow, int inWidth, const Dst* inWorkRow, bool inPremultiplied);

// Rows combined vertically as BlendRows combines them (two rows and the middle rows between), each
// combined pixel merged at once into the destination pixel by rule Op, without an intermediate row.
template <int Op, class Work, class Dst>
void CompositeRows(Dst* ioDstRow, int inWidth, const Work* inRow0, const Work* inRow1,
                   const Work* const* inMiddleRows, ResampleWeightOf<Work> inWeight0,
                   ResampleWeightOf<Work> inWeight1, int inMiddleCount);

}  // namespace vek::gfx
