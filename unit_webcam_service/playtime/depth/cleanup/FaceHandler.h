// Adds a face-driven component to the context's depth image: a person-shaped figure (or, in glow
// mode, an elliptic glow with a neck band) drawn from the face candidates, optionally hair-coloured
// pixels found beside the face, mixed into the depth image.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

namespace lumora {
class PlayTimeContext;
class PlayTimeParams;
}  // namespace lumora

namespace vek::gfx {

class FaceHandler {
public:
  virtual ~FaceHandler() = default;
  // Mixes the face figure into the context's depth image. False only when the handler is disabled.
  virtual bool GetDepthImage(lumora::PlayTimeContext& ioContext, void* inUnused, bool inWithHair) = 0;
  // The candidate of greatest confidence becomes the face state's rectangle and outRect; false when
  // the frame has no candidate.
  virtual bool GetBestFace(lumora::PlayTimeContext& ioContext, void* inUnused, bool inFlag,
                           lumora::PlayTimeRect& outRect) = 0;
  // Switches glow mode (EnhanceMode 8) and returns it.
  virtual bool SetParams(const lumora::PlayTimeParams& inParams) = 0;
};

// A new handler owned by the caller.
FaceHandler* CreateFaceHandler(const lumora::PlayTimeParams& inParams);

}  // namespace vek::gfx
