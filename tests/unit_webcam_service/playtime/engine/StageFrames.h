// Frames for the stage tests: filled images and a context at a frame's size holding it.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include <cstdint>
#include <cstring>

namespace lumora::testing {

inline vek::gfx::Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * size_t(image.GetBytesPerPixel()));
  }
  return image;
}

// A context at the size holding the frame.
struct Frame {
  Frame(const PlayTimeParams& inParams, const vek::gfx::Image& inCurrent) {
    context.SetProcessingSize(int(inCurrent.GetWidth()), int(inCurrent.GetHeight()), false);
    context.SetParams(inParams);
    context.NewInput(inCurrent, vek::gfx::Image(), 0);
  }
  PlayTimeContext context;
};

}  // namespace lumora::testing
