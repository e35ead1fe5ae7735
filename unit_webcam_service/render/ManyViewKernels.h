// The row kernels of the many-view task, one set per pixel size (4, 3 or 2 bytes): two views mixed
// through a channel mask, and the horizontal scaling of one view row. They depend on a pixel's
// size, never on its channel order, which the mask carries.
#pragma once

#include "unit_webcam_service/render/StereoPattern.h"

#include <cstdint>

namespace lumora {

// The per-render numbers of a many-view task. Columns and phases are 16.16 fixed point.
struct ManyViewRenderFields {
  uint32_t mFlags = 0;         // the device's render flags at this render
  int32_t mTargetWidth = 0;
  int32_t mTargetHeight = 0;
  int32_t mSourceWidth = 0;
  int32_t mSourceHeight = 0;
  int32_t mColumnPhase = 0;    // display position of the target's first column and row
  int32_t mRowPhase = 0;
  int32_t mSourceStep = 0;     // source columns per target column
  // Pixels per view row: every sample is kept inside the view.
  int32_t mViewWidth = 0;
};

// The two view rows of one target row, in the device's pixel type: whole view rows of mViewWidth
// pixels, and the view column each view's span starts at (which may lie outside the view; a read
// beyond an edge repeats the edge pixel).
struct StereoRows {
  const uint8_t* mFirst = nullptr;
  const uint8_t* mSecond = nullptr;
  int32_t mFirstStart = 0;
  int32_t mSecondStart = 0;
};

class ManyViewRowAccess {
public:
  virtual ~ManyViewRowAccess() = default;
  // The view rows of target row inRow; false leaves that target row as it is.
  virtual bool GetStereoRows(int inRow, StereoRows& outRows) = 0;
  // The output pixel at the target rectangle's left column in target row inRow; null skips it.
  virtual uint8_t* GetOutputRow(int inRow) = 0;
};

template <int Bytes>
struct ManyViewKernels {
  using Fields = ManyViewRenderFields;
  using Access = ManyViewRowAccess;

  // Output bit from the first view where the mask bit is set, else from the second. Column
  // interleaving inverts the mask after every pixel; half-pixel sampling averages a sample with its
  // right neighbour when its position lies in the right half of the pixel. The fourth byte of a
  // 4-byte pixel keeps its value.
  static void RenderNearestColumnInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelColumnInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderNearestChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelChannelMasked(const Fields&, Access&, StereoPattern&);

  // How one view row is scaled into inCount whole pixels: pixel i from the span of inSpanWidth
  // pixels that starts at column inStart of a view row of inViewWidth pixels, at span position
  // i x inStep (16.16); with inHalf, a position in a pixel's right half averages it with its right
  // neighbour (the span's last pixel standing in for its own). The same for every row of a render.
  struct Scaling {
    int32_t mViewWidth = 0;
    int32_t mStart = 0;
    int32_t mSpanWidth = 0;
    int mCount = 0;
    int32_t mStep = 0;
    bool mHalf = false;
    // Target columns whose reads lie inside the view: read without clamping.
    int mInnerBegin = 0;
    int mInnerEnd = 0;
  };
  static Scaling MakeScaling(int32_t inViewWidth, int32_t inStart, int32_t inSpanWidth, int inCount, int32_t inStep,
                             bool inHalf);
  static void ScaleRow(uint8_t* outRow, const uint8_t* inViewRow, const Scaling& inScaling);
};

extern template struct ManyViewKernels<4>;
extern template struct ManyViewKernels<3>;
extern template struct ManyViewKernels<2>;

}  // namespace lumora
