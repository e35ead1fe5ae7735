// The background-blur effect: the camera frame drawn over a blurred copy of itself through the
// person matte. Strong blurs are made on a shrunk copy and enlarged inside the compose.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/VirtualCallback.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

// How the background is blurred: 0 plain box blur; 1 the person recoloured out of a copy first;
// 2 every pixel weighted by 255 minus its matte value. Other values behave as 0.
enum BlurMode : int32_t {
  BlurMode_Plain = 0,
  BlurMode_RecolourHole = 1,
  BlurMode_MatteWeighted = 2,
};

using BlurBackgroundCallback = std::unique_ptr<VirtualCallback1Arg<const Image&, void>>;

// Writes the frame over its blurred self through the matte into ioOutput (the frame's pixel type,
// any size; its size is kept). The matte ("UInt8") is resized to the frame's size in place and,
// with a feather mode of 1 or more, feathered. inTransition in [-1, 1] fades the effect. The
// callback, when given, sees the blurred background once; it is destroyed on every path. False,
// with the output filled with byte 128, for a pixel type other than the output's or a matte that
// is not "UInt8".
bool ComposeForeground(const Image& inFrame, Image& ioMatte, int32_t inBlurStrength, int32_t inFeatherMode,
                       int32_t inBlurMode, Image& ioOutput, double inTransition, BlurBackgroundCallback inCallback);

// The blurred frame at its size or smaller, in its pixel type (packed "YUV" for a reduced "YUY2"
// frame). Always true.
bool MakeBlurredBackground(const Image& inFrame, const Image& inMatte, int32_t inBlurStrength, int32_t inBlurMode,
                           Image& outBackground);

// As MakeBlurredBackground, enlarged to the frame's size and pixel type when smaller. Always true.
bool MakeBlurredBackgroundFullSize(const Image& inFrame, const Image& inMatte, int32_t inBlurStrength,
                                   int32_t inBlurMode, Image& outBackground);

}  // namespace vek::gfx
