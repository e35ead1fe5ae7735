// The cube stage over foreground/background votes per 8 x 8 block, forgotten on a scene change.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/FasterColourCube.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

#include <memory>

namespace lumora {

class FasterColourCubeProcess : public CubeProcess {
public:
  FasterColourCubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor, int inWidth,
                          int inHeight, RefinementNeighboursPtr inNeighbours);
  void ProcessCube(PlayTimeContext& ioContext) override;

private:
  std::unique_ptr<vek::gfx::FasterColourCube> mCube;
};

}  // namespace lumora
