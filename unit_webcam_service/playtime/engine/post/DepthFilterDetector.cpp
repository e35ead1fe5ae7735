#include "unit_webcam_service/playtime/engine/post/DepthFilterDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"

#include "vek/ProfileScope.h"

#include <new>

namespace lumora {

DepthFilterDetector::DepthFilterDetector(const PlayTimeParams& inParams) : mFilterKind(inParams.mDepthFilter) {}

PlayTimeProcess* DepthFilterDetector::Reconfigure(const PlayTimeParams& inParams, int, int) {
  mFilterKind = inParams.mDepthFilter;
  return this;
}

void DepthFilterDetector::Process(PlayTimeContext& ioContext) {
  // The medians write through the matte's writable pixels, so a previous matte sharing them keeps
  // its values.
  if (mFilterKind == 1) {
    vek::ProfileScope scope("Media 3p3");
    ioContext.mMatte.MedianFilter3p3();
  } else if (mFilterKind == 2) {
    vek::ProfileScope scope("Media 5p5");
    ioContext.mMatte.MedianFilter5p5(false);
  }
}

PlayTimeProcess* CreateDepthFilterStage(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) DepthFilterDetector(inParams);
}

}  // namespace lumora
