#include "unit_webcam_service/playtime/motion/stages/SceneChangeDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/DetectSceneChange.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"

#include <new>

namespace lumora {

using vek::gfx::Image;

namespace {

// A shared copy when the frame is "RGB" already, else a private "RGB" conversion.
Image AsRGB(const Image& inFrame) {
  if (inFrame.GetFormat() == vek::gfx::PixelFormat_RGB) return inFrame;
  Image converted;
  if (!inFrame.ConvertInto(converted, vek::gfx::PixelFormat_RGB, 1)) converted.Reset();
  return converted;
}

}  // namespace

int SceneChangeDetector::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

PlayTimeProcess* SceneChangeDetector::Reconfigure(const PlayTimeParams&, int, int) { return this; }

void SceneChangeDetector::Process(PlayTimeContext& ioContext) {
  if (!mEnabled || ioContext.mCurrentFrameId == 0 || ioContext.mReferenceFrameId == 0) {
    ioContext.mSceneChange = 1.0;
    return;
  }
  float weight = 1.0f;
  DetectSceneChange(AsRGB(ioContext.mCurrentImage), AsRGB(ioContext.mReferenceImage), weight);
  ioContext.mSceneChange = weight;
}

PlayTimeProcess* CreateSceneChangeDetector(const PlayTimeParams&, int, int) {
  return new (std::nothrow) SceneChangeDetector;
}

}  // namespace lumora
