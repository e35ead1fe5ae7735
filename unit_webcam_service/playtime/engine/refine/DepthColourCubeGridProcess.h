// The cube stage over a grid of colour cubes in 16 x 16 cells.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeGrid.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

namespace lumora {

class DepthColourCubeGridProcess : public CubeProcess {
public:
  DepthColourCubeGridProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                             RefinementNeighboursPtr inNeighbours);
  void ProcessCube(PlayTimeContext& ioContext) override;

private:
  vek::gfx::ColourCubeGrid mCube;
};

}  // namespace lumora
