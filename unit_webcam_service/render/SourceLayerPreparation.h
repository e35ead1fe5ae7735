// Turns a colour picture and its depth once into the layer list the high-quality views are made
// from, and a blur map: how crisp the picture is at each pixel (its reciprocal is a blur radius in
// pixels). Colours at depth edges mix the two surfaces; they are replaced, from the outside of a
// zone around each edge inwards, by colours of the same depth side, so shifted views carry no halo.
// Each step reports itself to the debugger output. The picture before and after the repair and the
// blur map are written as diagnostic images when diagnostics are on (vek/DiagnosticDumps.h).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/render/SourceDepthLayer.h"

#include <cstdint>
#include <vector>

namespace lumora {

// Empties ioLayers, then fills it with one layer (threshold 2) made from inSource and inDepth
// (any supported formats; the depth is resampled to the source's size) and sets outBlurMap. False,
// with no layer and outBlurMap untouched, when an image cannot be converted.
bool CreateLayeredSourceDepth(const vek::gfx::Image& inSource, const vek::gfx::Image& inDepth,
                              std::vector<SourceDepthLayer>& ioLayers, vek::gfx::Image& outBlurMap);

// A new "Float32" map of inColour's size ("RGBA32f") with values in 0 to 1: high near strong local
// contrast, decaying with the distance from it. The empty image for an image it cannot read.
vek::gfx::Image GetBlurMap(const vek::gfx::Image& inColour);

// Every value v of the "Float32" map becomes max(1 / inLow, min(1 / inHigh, v)). True.
bool ClipBlurMap(vek::gfx::Image& ioMap, int32_t inHigh, int32_t inLow);

// Box mean of a "Float32" image over (2r + 1) x (2r + 1) pixels, the window cut at the edges. True.
bool BlurGreyImage(vek::gfx::Image& ioImage, int32_t inRadius);

// Repairs the colours of the zone around the depth edges of inDepth in place. ioMask ("UInt8",
// all 0) holds the zone while it works and is all 0 again on return. False, colour untouched, when
// an image is not valid or the four do not have one size and their formats.
bool DeblurSourceImage(vek::gfx::Image& ioColour, const vek::gfx::Image& inDepth, const vek::gfx::Image& inBlurMap,
                       vek::gfx::Image& ioMask);

}  // namespace lumora
