// Clipped drawing of one image into another, and its drop shadow.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

namespace {

// Black with a quarter of each pixel's alpha, at the source's size, into ioShadow: its pixels are
// reused when it is already that size and no one else holds them.
bool MakeShadow(const Image& inSource, Image& ioShadow) {
  if (inSource.GetFormat() != PixelFormat_RGBA || !inSource.IsValid() || inSource.GetPixels() == nullptr) {
    return false;
  }
  const uint32_t width = inSource.GetWidth();
  const uint32_t height = inSource.GetHeight();
  if (!ioShadow.GetDescriptor().Matches(width, height, PixelFormat_RGBA)) ioShadow = Image(width, height, PixelFormat_RGBA);
  if (!ioShadow.IsValid() || !ioShadow.GetWritablePixels()) return false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = inSource.GetRow(int32_t(y));
    uint8_t* out = ioShadow.GetWritableRow(int32_t(y));
    // Whole pixels as words, alpha in the top byte: (a >> 2) << 24 and zero colour.
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, in + 4 * x, 4);
      pixel = (pixel >> 2) & 0x3F000000u;
      std::memcpy(out + 4 * x, &pixel, 4);
    }
  }
  return true;
}

// Keeps at least one source pixel between inLow and inHigh, inside the original limit.
void KeepOnePixel(int32_t& ioLow, int32_t& ioHigh, int32_t inLimit) {
  if (ioHigh - ioLow < 1) {
    ioHigh = ioLow + 1;
    if (ioHigh > inLimit) {
      ioHigh = inLimit;
      ioLow = inLimit - 1;
    }
  }
}

}  // namespace

bool ClipDrawRects(const Rect& inSourceRect, const Rect& inDestRect, const Rect& inClip, Rect& outSource,
                   Rect& outDest) {
  if (inSourceRect.IsEmpty() || inDestRect.IsEmpty() || inClip.IsEmpty()) return false;
  Rect& dest = outDest;
  dest.x0 = std::clamp(inDestRect.x0, inClip.x0, inClip.x1);
  dest.x1 = std::clamp(inDestRect.x1, inClip.x0, inClip.x1);
  dest.y0 = std::clamp(inDestRect.y0, inClip.y0, inClip.y1);
  dest.y1 = std::clamp(inDestRect.y1, inClip.y0, inClip.y1);
  if (dest.IsEmpty()) return false;
  const double wx = double(inSourceRect.Width()) / inDestRect.Width();
  const double wy = double(inSourceRect.Height()) / inDestRect.Height();
  Rect& source = outSource;
  source.x0 = int32_t((dest.x0 - inDestRect.x0) * wx + inSourceRect.x0);
  source.x1 = int32_t((dest.x1 - inDestRect.x1) * wx + inSourceRect.x1);
  source.y0 = int32_t((dest.y0 - inDestRect.y0) * wy + inSourceRect.y0);
  source.y1 = int32_t((dest.y1 - inDestRect.y1) * wy + inSourceRect.y1);
  KeepOnePixel(source.x0, source.x1, inSourceRect.x1);
  KeepOnePixel(source.y0, source.y1, inSourceRect.y1);
  return true;
}

bool FitDrawRects(int32_t inSourceWidth, int32_t inSourceHeight, int32_t inDestWidth, int32_t inDestHeight,
                  Rect& ioSource, Rect& ioDest) {
  ioSource.ClipWithPartner(ioDest, Rect{0, 0, inSourceWidth, inSourceHeight});
  ioDest.ClipWithPartner(ioSource, Rect{0, 0, inDestWidth, inDestHeight});
  if (ioSource.IsEmpty() || ioDest.IsEmpty()) return false;
  // The proportional moves can leave a partner edge just outside its image.
  return ioSource.x0 >= 0 && ioSource.y0 >= 0 && ioSource.x1 <= inSourceWidth && ioSource.y1 <= inSourceHeight;
}

bool Image::DrawInto(const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect, int inFlags) const {
  if ((uint32_t(inFlags) & kDrawShadow) != 0) {
    // Overlays draw their shadows every frame: the calling thread keeps one picture for them.
    thread_local Image shadow;
    if (!MakeShadow(*this, shadow)) return false;
    return shadow.DrawInto(inSourceRect, ioDest, inDestRect, int(uint32_t(inFlags) & ~kDrawShadow));
  }
  Rect source = inSourceRect;
  Rect dest = inDestRect;
  if (!FitDrawRects(int32_t(GetWidth()), int32_t(GetHeight()), int32_t(ioDest.GetWidth()),
                    int32_t(ioDest.GetHeight()), source, dest)) {
    return false;
  }
  return BlitImageRect(*this, source, ioDest, dest, uint32_t(inFlags));
}

bool Image::DrawIntoClipped(const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect, const Rect& inClip,
                            int inFlags) const {
  Rect source, dest;
  if (!ClipDrawRects(inSourceRect, inDestRect, inClip, source, dest)) return false;
  return DrawInto(source, ioDest, dest, inFlags);
}

}  // namespace vek::gfx
