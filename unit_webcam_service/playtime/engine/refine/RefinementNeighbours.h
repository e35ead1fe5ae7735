// The operations of other families that the refinement and global-filter stages call: the
// edge-aware smoothers, the buffer blur, the segment blobber and the colour cubes that sit behind an
// interface. The stages reach them only through this table, so a caller (a test) can hand its own;
// a replaced stage passes its table on to its successor.
#pragma once

#include "unit_webcam_service/gfx/filters/BufferBlur.h"
#include "unit_webcam_service/playtime/cubes/smoothing/AffinitySmoothing.h"
#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionAlgorithm.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/FasterColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/VirtualCube.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthSmoothing.h"
#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlobber.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vek::gfx {
struct ImageDescriptor;
}

namespace lumora {

class PlayTimeParams;

struct RefinementNeighbours {
  using VirtualCubeFactory = std::function<std::unique_ptr<vek::gfx::VirtualCube>(
      const PlayTimeParams&, const vek::gfx::ImageDescriptor&, int32_t, int32_t)>;

  std::function<decltype(vek::RunDiffusionAlgorithm)> mRunDiffusionAlgorithm;
  std::function<decltype(vek::SmoothByAffinity)> mSmoothByAffinity;
  std::function<decltype(vek::gfx::BoxBlurBuffer)> mBoxBlurBuffer;
  std::function<decltype(vek::gfx::ProcessUltraSmoothHQ)> mProcessUltraSmoothHQ;
  std::function<decltype(vek::gfx::CreateSegmentBlobber)> mCreateSegmentBlobber;
  std::function<decltype(vek::gfx::CreateFasterColourCube)> mCreateFasterColourCube;
  std::function<decltype(vek::gfx::CreateFastColourCube)> mCreateFastColourCube;
  VirtualCubeFactory mCreateRGBComponentCube;
  VirtualCubeFactory mCreateRGBXYCube;
};

using RefinementNeighboursPtr = std::shared_ptr<const RefinementNeighbours>;

// The system's operations.
RefinementNeighboursPtr GetRefinementNeighbours();

}  // namespace lumora
