// The cube stage over one 16 x 16 x 16 colour cube in the quality the parameters ask for.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

namespace lumora {

class DepthColourCubeProcess : public CubeProcess {
public:
  DepthColourCubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                         RefinementNeighboursPtr inNeighbours);
  void ProcessCube(PlayTimeContext& ioContext) override;

private:
  vek::gfx::ColourCube mCube;
};

}  // namespace lumora
