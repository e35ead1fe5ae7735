// The last step of every processed frame: a foreground (the camera picture) over a background
// through an 8-bit matte, optionally with the background enlarged on the fly, and the cross-fade of
// two pictures. 8-bit packed formats only ("RGBA", "BGRA", "RGB", "BGR", "YUY2"; the fade also
// "YUV"); all images of one call share one channel order. Rows are shared out over the worker pool.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// The matte curve: a 256-byte table every matte value goes through before use.
// curve[i] = i.
void MakeIdentityCurve(uint8_t* outCurve);
// curve[i] = clamp(10 i - 1152, 0, 255): 0 up to 115, 255 from 141 on.
void MakeHardEdgeCurve(uint8_t* outCurve);
// Pulls the curve toward 255 (bias > 0.001) or toward 0 (bias < -0.001); beyond +-0.999 every
// entry becomes 255 or 0.
void ApplyCurveBias(uint8_t* ioCurve, double inBias);

// Composites inForeground over inBackground through inMatte ("UInt8", the foreground's size) into
// ioDest, the foreground at the bottom centre. A bias of at least 0.9999 with a foreground of the
// destination's exact layout, or of at most -0.9999 with such a background, makes ioDest that image
// (a handle copy). Otherwise the background must have the destination's size, format and stride,
// the foreground the destination's format and fit inside it: else nothing is written and the answer
// is false. ioDest may be the background.
bool ComposeImages(const Image& inForeground, const Image& inBackground, const Image& inMatte, bool inHardEdge,
                   Image& ioDest, double inBias);

// As ComposeImages, but the background is smaller than the destination and is enlarged bilinearly
// row by row while compositing. A background of the destination's size goes to ComposeImages.
// False, with nothing written, unless the foreground has the destination's size and format, the
// matte is a "UInt8" of that size, the background has the foreground's format ("YUV" for a "YUY2"
// foreground) and is strictly narrower and shorter than the destination.
bool BilinearUpscaleAndCompose(const Image& inForeground, const Image& inBackground, const Image& inMatte,
                               bool inHardEdge, Image& ioDest, double inBias);

// Cross-fade: every byte a + ((b - a) w >> 8) with w = trunc(weight x 256); w <= 0 makes ioDest
// image A, w >= 256 image B (handle copies). Nothing happens unless B and ioDest have A's size and
// format. ioDest may be image A.
void BlendImages(const Image& inA, const Image& inB, double inWeight, Image& ioDest);

}  // namespace vek::gfx
