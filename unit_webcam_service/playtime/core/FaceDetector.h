// The face detector the face state asks for candidates, and the tracker stage it runs instead in
// the tracked mode.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>
#include <vector>

namespace lumora {
class PlayTimeContext;
class PlayTimeParams;
}  // namespace lumora

namespace vek::gfx {

// A detector's candidate in processing pixels; the face state reads these five words.
struct FaceCandidate {
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
  int32_t mStrength = 0;
};

class FaceDetector {
public:
  // Flag bits of GetFaceCandidates.
  static constexpr int kTemporal = 1;
  static constexpr int kRequested = 2;

  virtual ~FaceDetector() = default;
  // Fills the list with candidates for the context's current image; false on failure.
  virtual bool GetFaceCandidates(lumora::PlayTimeContext& ioContext, std::vector<FaceCandidate>& outCandidates,
                                 int inFlags, float inSceneChange) = 0;
};

// A stage that tracks the face rectangle and writes it into the context's face state.
class FaceRectTracker : public lumora::PlayTimeProcess {
public:
  virtual void Configure(const lumora::PlayTimeParams& inParams) = 0;
};

// A new detector, or null when none can be had.
FaceDetector* CreateFaceDetector();
// A new tracker made for the parameters, or null.
FaceRectTracker* CreateFaceRectTracker(const lumora::PlayTimeParams& inParams);

}  // namespace vek::gfx
