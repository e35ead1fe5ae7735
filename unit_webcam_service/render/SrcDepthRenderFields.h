// The per-render numbers a source-and-depth task works out before it draws, and the row access its
// kernels draw through. Positions, shifts and steps are 16.16 fixed point, depth positions 24.8.
#pragma once

#include <cstdint>

namespace lumora {

struct SrcDepthRenderFields {
  int32_t mShiftPerDepth = 0;  // shift of depth z = mShiftBase + z x mShiftPerDepth
  int32_t mShiftBase = 0;
  int32_t mShiftSlope = 0;     // shift change per target pixel per unit of depth difference
  int32_t mDepthPerShift = 0;  // 2^24 / mShiftPerDepth
  int32_t mTargetWidth = 0;
  int32_t mTargetHeight = 0;
  int32_t mSourceWidth = 0;
  int32_t mSourceHeight = 0;
  int32_t mSourceX0 = 0;       // source column of target column 0
  int32_t mSourceStride = 0;
  int32_t mDepthColumns = 0;   // depth columns under the source rectangle
  int32_t mDepthWidth = 0;
  int32_t mDepthRows = 0;
  int32_t mDepthX0 = 0;
  int32_t mDepthY0 = 0;
  int32_t mSpanPerDepth = 0;   // target columns per depth column
  int32_t mSourceStep = 0;     // source columns per target column
  int32_t mColumnPhase = 0;    // display position of the target's first column and row
  int32_t mRowPhase = 0;
  uint32_t mFlags = 0;         // the device's render flags at this render

  // What the kernels need besides: the source rectangle's top row and the size of the converted
  // source, which every sample index is kept inside.
  int32_t mSourceTop = 0;
  int32_t mSourceImageWidth = 0;
  int32_t mSourceImageHeight = 0;
};

// Rows for the kernels; a returned row stays valid until the next call of the same operation.
class SrcDepthRowAccess {
public:
  virtual ~SrcDepthRowAccess() = default;
  // The source row of target row inRow (mSourceImageWidth pixels), or with inWhole the first
  // pixel of the whole source, rows mSourceStride bytes apart. Null when there is none.
  virtual const uint8_t* GetSourceRowBytes(int inRow, bool inWhole) = 0;
  // mDepthWidth depth samples for target row inRow.
  virtual const uint8_t* GetDepthRow(int inRow) = 0;
  // The output pixel at the target rectangle's left column in target row inRow; null skips it.
  virtual uint8_t* GetOutputRow(int inRow) = 0;
};

// The three phase steps and the offset of the direct multi-view renderer, from the display's
// sub-pixel offset, pitch and slant.
struct SubpixelPhaseSteps {
  int32_t mRowStep = 0;
  int32_t mPixelStep = 0;
  int32_t mSubpixelStep = 0;
  int32_t mOffset = 0;
};

}  // namespace lumora
