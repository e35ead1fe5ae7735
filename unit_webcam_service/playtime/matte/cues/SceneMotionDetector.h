// Whether the scene behind the person moves (a turned camera, a changing background): how much the
// colour gradients of the unmasked part of the picture change from frame to frame, against how much
// gradient there is, as a level from 0 to 1.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <memory>

namespace vek::gfx {

class SceneMotionDetector {
public:
  virtual ~SceneMotionDetector() = default;
  // inImage is the 3-byte frame, inMask a one-byte matte (255 = person) at least as large. The
  // first call, and the first after a change of frame size, gives 0. An empty frame or a smaller
  // mask is refused: false, motion 0, nothing remembered.
  virtual bool Detect(const ImageView<vekBGR>& inImage, const ImageView<vekA>& inMask, float& outMotion) = 0;
};

// Null when the detector cannot be allocated.
std::unique_ptr<SceneMotionDetector> CreateSceneMotionDetector();

}  // namespace vek::gfx
