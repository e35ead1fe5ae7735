// The cube stage over a bilateral grid of 16 x 16-pixel blocks with 4, 5 or 6 bits a colour axis
// for quality low, medium or high, learning from every pixel or from every 2 x 2 block.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"

#include <memory>

namespace lumora {

class RGBBinaryCubeProcess : public CubeProcess {
public:
  RGBBinaryCubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor, int inWidth,
                       int inHeight, bool inTwoByTwo, RefinementNeighboursPtr inNeighbours);

  // Packed "YUV" stays, every other input becomes "RGB".
  int GetInputType(int inPixelType) override;
  void ProcessCube(PlayTimeContext& ioContext) override;

  bool IsTwoByTwo() const { return mTwoByTwo; }

private:
  std::unique_ptr<vek::gfx::FastColourCube> mCube;
  bool mTwoByTwo;
};

}  // namespace lumora
