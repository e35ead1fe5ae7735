#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeGridProcess.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeRollingProcess.h"
#include "unit_webcam_service/playtime/engine/refine/FastDepthColourCubeGridProcess.h"
#include "unit_webcam_service/playtime/engine/refine/FasterColourCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/NoRefinement.h"
#include "unit_webcam_service/playtime/engine/refine/RGBBinaryCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefineSegmentedProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"
#include "unit_webcam_service/playtime/engine/refine/SmoothProcess.h"
#include "unit_webcam_service/playtime/engine/refine/VirtualCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/VividProcess.h"

#include <new>

namespace lumora {

namespace {

PlayTimeProcess* CreateCubeProcess(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                   const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours) {
  switch (CubeModeFromParams(inParams)) {
    case 0: return new DepthColourCubeProcess(inParams, inDescriptor, std::move(inNeighbours));
    case 1:
    case 7:
    case 8: return new VirtualCubeProcess(inParams, inDescriptor, inWidth, inHeight, std::move(inNeighbours));
    case 2: return new DepthColourCubeRollingProcess(inParams, inDescriptor, std::move(inNeighbours));
    case 3: return new DepthColourCubeGridProcess(inParams, inDescriptor, std::move(inNeighbours));
    case 4: return new FastDepthColourCubeGridProcess(inParams, inDescriptor, std::move(inNeighbours));
    case 5: return new RGBBinaryCubeProcess(inParams, inDescriptor, inWidth, inHeight, false, std::move(inNeighbours));
    case 6: return new RGBBinaryCubeProcess(inParams, inDescriptor, inWidth, inHeight, true, std::move(inNeighbours));
    case 9: return new FasterColourCubeProcess(inParams, inDescriptor, inWidth, inHeight, std::move(inNeighbours));
    default: return new RefineSegmentedProcess(inParams, inDescriptor, std::move(inNeighbours));
  }
}

}  // namespace

PlayTimeProcess* CreateRefinementProcess(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                         const vek::gfx::ImageDescriptor& inDescriptor, bool inRefine) {
  return CreateRefinementProcessWith(inParams, inWidth, inHeight, inDescriptor, inRefine, GetRefinementNeighbours());
}

PlayTimeProcess* CreateRefinementProcessWith(const PlayTimeParams& inParams, int inWidth, int inHeight,
                                             const vek::gfx::ImageDescriptor& inDescriptor, bool inRefine,
                                             RefinementNeighboursPtr inNeighbours) {
  try {
    if (inRefine) return new SmoothProcess(true, inParams, inDescriptor, std::move(inNeighbours));
    switch (GlobalFilterModeFromParams(inParams)) {
      case 0: return new VividProcess(inParams, inWidth, inHeight, inDescriptor, std::move(inNeighbours));
      case 1:
      case 2:
      case 8: return new SmoothProcess(false, inParams, inDescriptor, std::move(inNeighbours));
      case 4: return CreateCubeProcess(inParams, inWidth, inHeight, inDescriptor, std::move(inNeighbours));
      case 9: return new RefineSegmentedProcess(inParams, inDescriptor, std::move(inNeighbours));
      default: return new NoRefinement(inDescriptor, std::move(inNeighbours));
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace lumora
