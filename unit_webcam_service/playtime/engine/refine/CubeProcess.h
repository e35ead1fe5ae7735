// The base of the colour-cube global filters: the blurs and edge-aware filters around the cube step
// that each subclass supplies. A cube learns which matte value goes with which colour and rewrites
// the matte from the colours alone; fast frames apply it without teaching it.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

namespace lumora {

class CubeProcess : public RefinementStage {
public:
  CubeProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
              RefinementNeighboursPtr inNeighbours);

  // "RGB" for every input.
  int GetInputType(int inPixelType) override;
  // Kept while the global filter stays a cube of the same mode, quality and cell kind at the same
  // size.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // Blur before the cube (flag 2 = 4), the cube, blur after it (flag 2 = 1 or 2), then the edge-aware
  // filter of flag 3.
  void Process(PlayTimeContext& ioContext) override;
  // The subclass's learning and painting of the context's matte.
  virtual void ProcessCube(PlayTimeContext& ioContext) = 0;

protected:
  PlayTimeParams mParams;
};

}  // namespace lumora
