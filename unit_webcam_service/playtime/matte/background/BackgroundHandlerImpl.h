// The background of the handler: one "RGBA32f" image, colour in floats 0..2 and the confidence in
// float 3. Learning and removal run over rows on the worker pool.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BackgroundHandler.h"

namespace vek::gfx {

class BackgroundHandlerImpl : public BackgroundHandler {
public:
  void UpdateBackground(const Image& inFrame, const Image& inReference, const Image& inLabels,
                        uint8_t inValue) override;
  void RemoveBackground(const Image& inFrame, const Image& inLabels, uint8_t inValue, Image& ioAlpha) override;
  void GetBackgroundGrey(Image& ioGrey) override;
  bool GetDifference(const Image& inFrame, Image& ioOut) override;
  void CorrectColour(const Image& inFrame) override;

  // Keeps a background of this size; otherwise a new one of (255, 0, 255) with confidence 0.
  // False when none could be had.
  bool Reset(uint32_t inWidth, uint32_t inHeight);
  const Image& GetBackground() const { return mBackground; }

private:
  bool Fits(const Image& inImage) const {
    return inImage.GetWidth() == mBackground.GetWidth() && inImage.GetHeight() == mBackground.GetHeight();
  }

  Image mBackground;
};

}  // namespace vek::gfx
