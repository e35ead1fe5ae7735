// The (Work, Dst) pairs of the drawing path: every destination drawn from its own type, and the
// destinations without alpha also from float RGBA (when a source with alpha is blended into them).
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"

#define VEK_FOR_EACH_BLIT_PAIR(X)     \
  X(PixelBGRA, PixelBGRA)             \
  X(PixelRGBA, PixelRGBA)             \
  X(PixelGreyAlpah8, PixelGreyAlpah8) \
  X(PixelBGRA16, PixelBGRA16)         \
  X(PixelRGBA16, PixelRGBA16)         \
  X(PixelAlpha8, PixelAlpha8)         \
  X(PixelRGBA32f, PixelRGBA32f)       \
  X(PixelGreyAlpah32f, PixelGreyAlpah32f) \
  X(PixelBGR, PixelBGR)               \
  X(PixelRGB, PixelRGB)               \
  X(PixelBGR16, PixelBGR16)           \
  X(PixelRGB16, PixelRGB16)           \
  X(PixelUInt8, PixelUInt8)           \
  X(PixelUInt16, PixelUInt16)         \
  X(PixelRGB565, PixelRGB565)         \
  X(PixelRGB32f, PixelRGB32f)         \
  X(Pixel2D32f, Pixel2D32f)           \
  X(PixelDouble64, PixelDouble64)     \
  X(PixelFloat32, PixelFloat32)       \
  X(PixelRGBA32f, PixelBGR)           \
  X(PixelRGBA32f, PixelRGB)           \
  X(PixelRGBA32f, PixelBGR16)         \
  X(PixelRGBA32f, PixelRGB16)         \
  X(PixelRGBA32f, PixelUInt8)         \
  X(PixelRGBA32f, PixelUInt16)        \
  X(PixelRGBA32f, PixelRGB565)        \
  X(PixelRGBA32f, PixelRGB32f)        \
  X(PixelRGBA32f, Pixel2D32f)         \
  X(PixelRGBA32f, PixelFloat32)       \
  X(PixelRGBA32f, PixelDouble64)
