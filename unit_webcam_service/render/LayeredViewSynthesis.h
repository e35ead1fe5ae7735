// Views of a scene given as colour-and-depth layers, seen from a horizontally displaced eye. Every
// row of every layer is splatted span by span into per-pixel fragment bins, which are resolved
// front to back; the caller then fills the pixels nothing covered (FillViewHoles) and blurs the
// view where a depth edge of the scene lands (BlurDepthDiscontinuities). Each step reports itself
// and its time to the debugger output.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/render/SourceDepthLayer.h"

#include <cstdint>
#include <vector>

namespace lumora {

struct Fragment {
  float mRed = 0.0f, mGreen = 0.0f, mBlue = 0.0f, mAlpha = 0.0f;
  double mDepth = 0.0;
};

// The fragments that fall on one view pixel of the row being drawn.
struct FragmentBin {
  static constexpr int kCapacity = 16;
  int32_t mCount = 0;
  Fragment mFragments[kCapacity];
};

// One end of a span: its view position (a fractional column), colour and depth.
struct SplatSample {
  double mPosition = 0.0;
  float mColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  double mDepth = 0.0;
};

// View inViewIndex of inViewCount at depth strength inStrength and convergence depth
// inConvergence, as a new "RGBA32f" image of the layers' size; ioViewDepth becomes a new "Float32"
// image with the alpha-weighted depth of each pixel. Empty image for an empty list; empty image,
// ioViewDepth untouched, for layers of different sizes or formats that cannot be converted.
vek::gfx::Image RenderViewFromLayeredSourceDepth(int32_t inViewIndex, int32_t inViewCount, double inStrength,
                                                 double inConvergence, const std::vector<SourceDepthLayer>& inLayers,
                                                 vek::gfx::Image& ioViewDepth);

// Adds the fragments of the span from inPrevious to inCurrent to the bins of one row (inBinCount
// bins, one per view column). Fragments outside the row are dropped. A full bin keeps its nearest
// fragments: a nearer fragment replaces the farthest one, a farther one is dropped.
void SplatSpan(FragmentBin* ioBins, int32_t inBinCount, const SplatSample& inPrevious, const SplatSample& inCurrent,
               bool inStart, bool inDiscontinuity);

// Fills the pixels of an "RGBA32f" view whose alpha is below 1 from their opaque neighbours, one
// ring of pixels per sweep. Pixels no sweep can reach keep their colour and are reported. True.
bool FillViewHoles(vek::gfx::Image& ioView);

// Blurs the view around the places where the front side of a depth edge of the first layer lands,
// with a radius of 1 / blur map in pixels, skipping pixels of nearer surfaces. True.
bool BlurDepthDiscontinuities(vek::gfx::Image& ioView, int32_t inViewIndex, int32_t inViewCount, double inStrength,
                              double inConvergence, const vek::gfx::Image& inViewDepth, const vek::gfx::Image& inBlurMap,
                              const vek::gfx::Image& inLayerDepth, int32_t inDiscontinuityThreshold);

}  // namespace lumora
