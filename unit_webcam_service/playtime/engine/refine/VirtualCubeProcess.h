// The cube stage over a cube behind the virtual-cube interface: per-cell colour component tables
// for cube modes 7 and 8, the colour-and-position grid otherwise. With "outputScaling" set to
// "Full Res Cube" it paints the matte at the input's size from the full-resolution colour image.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/VirtualCube.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

#include <memory>

namespace lumora {

class VirtualCubeProcess : public CubeProcess {
public:
  VirtualCubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor, int inWidth,
                     int inHeight, RefinementNeighboursPtr inNeighbours);

  // Packed "YUV" stays, every other input becomes "RGB".
  int GetInputType(int inPixelType) override;
  // The full-resolution colour image when painting at full resolution.
  bool NeedsHistory(int inIndex) override;
  void ProcessCube(PlayTimeContext& ioContext) override;

  vek::gfx::VirtualCube* GetCube() const { return mCube.get(); }

private:
  bool PaintsFullResolution() const;

  std::unique_ptr<vek::gfx::VirtualCube> mCube;
};

}  // namespace lumora
