// The smoothing stages: in refine mode the refinement stage, which diffuses the matte for one
// diffusion preset only; in normal mode a global filter that diffuses, smooths by affinity or
// box-blurs and edge-smooths the matte, as Algorithm says.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

#include <vector>

namespace lumora {

class SmoothProcess : public RefinementStage {
public:
  SmoothProcess(bool inRefine, const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                RefinementNeighboursPtr inNeighbours);

  int GetInputType(int inPixelType) override;
  // Refine mode is always kept; normal mode while Algorithm is 1, 2 or 8 with the same template
  // pixel type.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  bool IsRefine() const { return mRefine; }

private:
  // The refinement's one preset: Algorithm 2 with diffusion kind 5.
  bool RefineActive() const;
  void Diffuse(PlayTimeContext& ioContext, int32_t inKind);

  bool mRefine;
  PlayTimeParams mParams;
  std::vector<uint8_t> mBlurScratch;
};

}  // namespace lumora
