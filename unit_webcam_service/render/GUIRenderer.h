// The overlay renderer: shaded GUI elements (bevels, corners), images, shadows and sliders drawn
// into a device's output image, with a per-view horizontal shift for stereo output.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>

namespace vek::gfx {

class GUIRenderer {
public:
  // A renderer for pixel formats 1, 2, 5, 8 and 9; null for any other. The caller owns it.
  static GUIRenderer* Create(int inPixelType);

  virtual ~GUIRenderer() = default;
  // The screen-fixed 256 x 256 texture the element bitmaps are multiplied onto (R, G, B bytes);
  // any other size or format is refused with false.
  virtual bool SetTexture(const Image& inTexture) = 0;
  virtual bool Begin(int inMaxShift, const vek::Rect& inViewport, Image* inTarget) = 0;
  virtual bool SetView(uint32_t inView, uint32_t inCount) = 0;
  virtual bool SetClip(const vek::Rect& inClip) = 0;
  virtual const vek::Rect* GetClip() const = 0;
  // Clamps *ioRect into the clip rectangle in place.
  virtual bool DrawElement(vek::Rect* ioRect, int inType) = 0;
  virtual void DrawImage(const vek::Rect& inRect, const Image& inImage, bool inMultiView, bool inShifted) = 0;
  virtual void DrawShadow(const vek::Rect& inRect, const Image& inImage, bool inMultiView) = 0;
  virtual void DrawSliderFront(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                               const Image& inThumbImage, bool inBarStyle) = 0;
  virtual void DrawSliderBack(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                              const Image& inThumbImage, bool inBarStyle) = 0;
};

// The RGBA light/shade mask of an element type (opaque white for flat types).
Image MakeElementBitmap(int inWidth, int inHeight, int inType, int inRingWidth);

}  // namespace vek::gfx

namespace lumora {

// Horizontal shift of a view: +max for view 0, -max for the last, 0 for one view or a view
// beyond the count.
double ViewShift(double inMaxShift, uint32_t inView, uint32_t inCount);
double ViewOffset(double inScale, uint32_t inWidth, uint32_t inView, uint32_t inCount);
// Which of inAvailable pre-rendered views serves output view inView of inCount.
uint32_t MapViewIndex(uint32_t inView, uint32_t inCount, uint32_t inAvailable);

}  // namespace lumora
