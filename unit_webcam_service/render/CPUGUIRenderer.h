#pragma once

#include "unit_webcam_service/gfx/draw/ScaledImageCache.h"
#include "unit_webcam_service/render/GUIRenderer.h"

#include <map>

namespace vek::gfx {

// The overlay renderer of one packed pixel type (PackedPixel<code>).
template <class Pixel>
class CPUGUIRenderer : public GUIRenderer {
public:
  bool SetTexture(const Image& inTexture) override;
  bool Begin(int inMaxShift, const vek::Rect& inViewport, Image* inTarget) override;
  bool SetView(uint32_t inView, uint32_t inCount) override;
  bool SetClip(const vek::Rect& inClip) override;
  const vek::Rect* GetClip() const override { return &mClip; }
  bool DrawElement(vek::Rect* ioRect, int inType) override;
  void DrawImage(const vek::Rect& inRect, const Image& inImage, bool inMultiView, bool inShifted) override;
  void DrawShadow(const vek::Rect& inRect, const Image& inImage, bool inMultiView) override;
  void DrawSliderFront(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                       const Image& inThumbImage, bool inBarStyle) override;
  void DrawSliderBack(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                      const Image& inThumbImage, bool inBarStyle) override;

  int32_t GetViewShift() const { return mViewShift; }
  // The scaled pictures kept between frames.
  const ScaledImageCache& GetScaledImages() const { return mScaled; }

private:
  vek::Rect mViewport;
  Image* mTarget = nullptr;
  vek::Rect mClip;
  uint32_t mViewIndex = 0;
  uint32_t mViewCount = 1;
  int32_t mViewShift = 0;
  int32_t mMaxShift = 0;
  std::map<int32_t, Image> mElementCache;
  Image mTexture;
  ScaledImageCache mScaled;
};

}  // namespace vek::gfx
