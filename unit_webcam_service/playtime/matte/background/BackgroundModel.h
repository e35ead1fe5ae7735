// A learned background that turns each frame into a difference image: 0 where a pixel shows the
// colour its background has shown, up to 255 where it does not.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <memory>

namespace vek::gfx {

class BackgroundModel {
public:
  virtual ~BackgroundModel() = default;
  // inFrame: three bytes a pixel; inMatte: one byte, 255 = person; inOutput: one byte, the frame's
  // size. The matte and the output may be one image: each matte value is read before its output
  // is written.
  virtual void Update(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inMatte,
                      const ImageView<vekA>& inOutput) = 0;
  // The learned background colours ("RGB" in the frames' byte order); the empty image before any
  // frame.
  virtual void RenderBackground(Image& outImage) = 0;
};

// The palette-histogram model; null when its tables cannot be had.
std::unique_ptr<BackgroundModel> CreatePalettizedBackgroundModel();

}  // namespace vek::gfx
