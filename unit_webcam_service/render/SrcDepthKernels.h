// The row kernels of the source-and-depth task, one set per pixel size (4, 3 or 2 bytes): they
// depend on a pixel's size, never on its channel order, which the channel mask carries.
#pragma once

#include "unit_webcam_service/render/SrcDepthRenderFields.h"
#include "unit_webcam_service/render/StereoPattern.h"

namespace lumora {

template <int Bytes>
struct SrcDepthKernels {
  using Fields = SrcDepthRenderFields;
  using Access = SrcDepthRowAccess;

  // Bilinear sampling with 16-bit weights, shift interpolated along the row.
  static void RenderBilinearSubpixelInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderBilinearVerticalChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderBilinearVerticalSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderBilinearSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderBilinearChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderBilinearColumnInterleaved(const Fields&, Access&, StereoPattern&);
  // Half-pixel averaging, shift interpolated.
  static void RenderHalfPixelColumnInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelVerticalChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelVerticalSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderHalfPixelChannelMasked(const Fields&, Access&, StereoPattern&);
  // Nearest pixel, shift interpolated.
  static void RenderNearestColumnInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderNearestVerticalChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderNearestVerticalSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderNearestSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderNearestChannelMasked(const Fields&, Access&, StereoPattern&);
  // Nearest pixel, one shift per depth sample.
  static void RenderSteppedColumnInterleaved(const Fields&, Access&, StereoPattern&);
  static void RenderSteppedVerticalChannelMasked(const Fields&, Access&, StereoPattern&);
  static void RenderSteppedVerticalSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderSteppedSingleView(const Fields&, Access&, StereoPattern&);
  static void RenderSteppedChannelMasked(const Fields&, Access&, StereoPattern&);
  // The depth itself as grey.
  static void RenderDepthStepped(const Fields&, Access&, StereoPattern&);
  static void RenderDepthInterpolated(const Fields&, Access&, StereoPattern&);

  // All views at once, one per colour sub-pixel. inReversed: the first (red) sub-pixel is byte 2
  // of a byte pixel (blue-first memory order); RGB565 takes its fields from the top bits down.
  static void RenderInterleavedDirect(const Fields&, Access&, const SubpixelPhaseSteps&, bool inReversed);
};

extern template struct SrcDepthKernels<4>;
extern template struct SrcDepthKernels<3>;
extern template struct SrcDepthKernels<2>;

// The phase steps of a display with sub-pixel offset inOffset, pitch inPitch and slant inSlant.
SubpixelPhaseSteps MakeSubpixelPhaseSteps(double inOffset, double inPitch, double inSlant);

}  // namespace lumora
