// A learned picture of the empty scene, a float colour and a confidence per pixel, used to take the
// matte away from pixels that look like it. Frames are three bytes a pixel; the background keeps
// their byte order. The background takes the size of the frames it is taught or asked to remove
// from (a new size starts it afresh); the difference and the colour correction leave it alone.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class BackgroundHandler {
public:
  virtual ~BackgroundHandler() = default;
  // Pixels whose label is inValue learn the frame, faster where it matches inReference (the
  // previous frame, say). inReference and the one-byte inLabels have the frame's size; inputs of
  // another size or pixel size change nothing.
  virtual void UpdateBackground(const Image& inFrame, const Image& inReference, const Image& inLabels,
                                uint8_t inValue) = 0;
  // Lowers the one-byte alpha of pixels that match a confident background, except those labelled
  // inValue and those of alpha 0.
  virtual void RemoveBackground(const Image& inFrame, const Image& inLabels, uint8_t inValue, Image& ioAlpha) = 0;
  // The background as grey into the one-byte image, whose size the background takes.
  virtual void GetBackgroundGrey(Image& ioGrey) = 0;
  // 0 where the frame matches a confident background, up to 255; false when the sizes differ.
  virtual bool GetDifference(const Image& inFrame, Image& ioOut) = 0;
  // Shifts the background colours by the frame's mean offset from them over its better-matching half.
  virtual void CorrectColour(const Image& inFrame) = 0;
};

// Null when memory runs out.
std::unique_ptr<BackgroundHandler> CreateBackgroundHandler();

}  // namespace vek::gfx
