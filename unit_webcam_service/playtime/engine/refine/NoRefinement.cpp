#include "unit_webcam_service/playtime/engine/refine/NoRefinement.h"

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

namespace lumora {

NoRefinement::NoRefinement(const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours)
    : RefinementStage(inDescriptor, std::move(inNeighbours)) {}

PlayTimeProcess* NoRefinement::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mAlgorithm == 3) return this;
  return Replace(inParams, inWidth, inHeight);
}

}  // namespace lumora
