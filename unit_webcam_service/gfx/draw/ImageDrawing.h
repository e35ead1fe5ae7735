// The entry of all image drawing: a rectangle of one image drawn into a rectangle of another,
// converting the pixel type, scaling when the sizes differ and compositing a source with alpha.
//
// Drawing flags: bits 0..2 the filter (1 nearest, 2 linear, 4 area; other values nearest), flags
// AND 0xFFF8 the alpha mode compared as a whole (8 copy, 64 black backdrop then composite, 128
// checkerboard backdrop then composite, anything else composite over the destination), 0x100 the
// shadow (consumed before the draw), 0x200 the premultiplied rule.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>

namespace vek::gfx {

inline constexpr uint32_t kDrawFilterMask = 0x7;
inline constexpr uint32_t kDrawAlphaModeMask = 0xFFF8;
inline constexpr uint32_t kDrawAlphaCopy = 8;
inline constexpr uint32_t kDrawAlphaOverBlack = 64;
inline constexpr uint32_t kDrawAlphaOverChecker = 128;
inline constexpr uint32_t kDrawShadow = 0x100;
inline constexpr uint32_t kDrawPremultiplied = 0x200;

// One draw request, filled by BlitImageRect for the routine of the destination type.
struct BlitJob {
  const Image* source = nullptr;
  Rect sourceRect;
  Image* destination = nullptr;
  Rect destinationRect;
  bool blend = false;
  uint32_t flags = 0;
};

// Draws inSourceRect of inSource into inDestRect of ioDest. Both rectangles must lie inside their
// images. False, with nothing drawn or filled, when either rectangle is empty; true otherwise, also
// for a destination format that cannot be drawn into (nothing changes then).
bool BlitImageRect(const Image& inSource, const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect,
                   uint32_t inFlags);

// The whole source onto the whole destination.
bool BlitImage(const Image& inSource, Image& ioDest, uint32_t inFlags);

// The rectangles Image::DrawIntoClipped hands on to Image::DrawInto: the destination limited to
// inClip, the source following in proportion with at least one pixel kept. False when nothing is
// left to draw.
bool ClipDrawRects(const Rect& inSourceRect, const Rect& inDestRect, const Rect& inClip, Rect& outSource,
                   Rect& outDest);

// The rectangles Image::DrawInto draws with: both clipped to their images, each moving its partner
// in proportion. False when nothing is left or a partner edge falls outside the source.
bool FitDrawRects(int32_t inSourceWidth, int32_t inSourceHeight, int32_t inDestWidth, int32_t inDestHeight,
                  Rect& ioSource, Rect& ioDest);

// The resampler's filter kind for the drawing flags: 2 and 4 as given, every other selector 1.
int DrawFilterKind(uint32_t inFlags);

// One draw with working pixel type Work into destination type Dst (the pairs of ImageBlitterPairs.h).
template <class Work, class Dst>
void BlitInto(const BlitJob& inJob);

}  // namespace vek::gfx
