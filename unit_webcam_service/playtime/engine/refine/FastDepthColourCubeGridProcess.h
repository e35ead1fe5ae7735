// The cube stage over one small colour cube per 32 x 32 block.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/FastColourCubeGrid.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

namespace lumora {

class FastDepthColourCubeGridProcess : public CubeProcess {
public:
  FastDepthColourCubeGridProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                                 RefinementNeighboursPtr inNeighbours);
  void ProcessCube(PlayTimeContext& ioContext) override;

private:
  vek::gfx::FastColourCubeGrid mCube;
};

}  // namespace lumora
