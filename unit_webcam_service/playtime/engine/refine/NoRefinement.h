// The global filter that leaves the matte as it is.
#pragma once

#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

namespace lumora {

class NoRefinement : public RefinementStage {
public:
  NoRefinement(const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours);

  // Kept while Algorithm is 3.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext&) override {}

private:
};

}  // namespace lumora
