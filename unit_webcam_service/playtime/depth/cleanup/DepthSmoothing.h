// Small depth operations of the template and refinement stages: a vertical ramp as a depth prior,
// the red-minus-blue colour term, and an edge-aware smoother that averages neighbouring depths in
// 16-bit precision wherever the colour image shows no edge between them.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// Edge strengths at or below this let the smoother average across a boundary.
inline constexpr int kRefineDepthEdgeLimit = 16;

// Makes the image "UInt8" at its own size, row y holding a + y (b - a) / (H - 1) (a single row
// holds a). Always true.
bool ProcessRamp(Image& ioImage, uint8_t inA, uint8_t inB);
// Adds first minus third colour byte of each frame pixel to out, saturated. out is made "UInt8" at
// the frame's size (kept when it already is; cleared when new). False for a frame that is not a
// valid "RGB" image.
bool ProcessRedBlue(const Image& inFrame, Image& ioOut);
// Edge-aware smoothing of an "UInt8" depth image of the frame's size in place (with inRamp a
// vertical ramp replaces the depth first). False, depth untouched, for other images. Uses
// process-wide working images: processing thread only.
bool ProcessUltraSmoothHQ(const Image& inFrame, Image& ioDepth, bool inRamp, int inPasses);
// Fills a (W + 1) x (H + 1) "GreyAlpah8" edge map for a W x H "RGB" frame: byte 0 of (j, i) the
// strength of the boundary left of frame pixel (j, i), byte 1 that of the boundary above it;
// outer boundaries take inBorder. False (the map still allocated) for a frame that is not "RGB".
bool CreateEdgeMap(const Image& inFrame, Image& ioEdges, uint8_t inBorder);
// Pairwise averaging of an "UInt16" work image across weak edges, alternating pairings per pass.
bool RefineDepth(const Image& inEdges, Image& ioWork, int inPasses);

}  // namespace vek::gfx
