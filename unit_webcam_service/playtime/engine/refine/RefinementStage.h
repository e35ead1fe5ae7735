// What the refinement, global-filter, cube and colour-class stages share: the descriptor they were
// made for, the neighbours' operations they call, and the replacement by the global filter's fresh
// choice when they cannot serve new parameters.
#pragma once

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementNeighbours.h"

namespace lumora {

class RefinementStage : public PlayTimeProcess {
public:
  const vek::gfx::ImageDescriptor& GetDescriptor() const { return mDescriptor; }

protected:
  RefinementStage(const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours);

  // Deletes this stage and returns the fresh choice for the parameters, made for a compact
  // descriptor of the new size in this stage's pixel format (pixel aspect 1). Even the same class
  // comes back as a new stage, its state lost.
  PlayTimeProcess* Replace(const PlayTimeParams& inParams, int inWidth, int inHeight);

  vek::gfx::ImageDescriptor mDescriptor;
  RefinementNeighboursPtr mNeighbours;
};

}  // namespace lumora
