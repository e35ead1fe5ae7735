#include "unit_webcam_service/playtime/engine/refine/RefinementNeighbours.h"

#include "unit_webcam_service/playtime/cubes/colour/RGBComponentCube.h"
#include "unit_webcam_service/playtime/cubes/colour/RGBXYCube.h"

namespace lumora {

RefinementNeighboursPtr GetRefinementNeighbours() {
  static const RefinementNeighboursPtr system = [] {
    auto table = std::make_shared<RefinementNeighbours>();
    table->mRunDiffusionAlgorithm = vek::RunDiffusionAlgorithm;
    table->mSmoothByAffinity = vek::SmoothByAffinity;
    table->mBoxBlurBuffer = vek::gfx::BoxBlurBuffer;
    table->mProcessUltraSmoothHQ = vek::gfx::ProcessUltraSmoothHQ;
    table->mCreateSegmentBlobber = vek::gfx::CreateSegmentBlobber;
    table->mCreateFasterColourCube = vek::gfx::CreateFasterColourCube;
    table->mCreateFastColourCube = vek::gfx::CreateFastColourCube;
    table->mCreateRGBComponentCube = vek::gfx::CreateRGBComponentCube;
    table->mCreateRGBXYCube = vek::gfx::CreateRGBXYCube;
    return RefinementNeighboursPtr(std::move(table));
  }();
  return system;
}

}  // namespace lumora
