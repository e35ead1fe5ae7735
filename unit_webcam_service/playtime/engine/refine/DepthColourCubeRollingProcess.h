// The cube stage over a rolling window of coarse colours, a tenth of the picture wide and high.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeRolling.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

namespace lumora {

class DepthColourCubeRollingProcess : public CubeProcess {
public:
  DepthColourCubeRollingProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                                RefinementNeighboursPtr inNeighbours);
  void ProcessCube(PlayTimeContext& ioContext) override;

private:
  vek::gfx::ColourCubeRolling mCube;
};

}  // namespace lumora
