// The global filter that gives each colour segment of the frame one matte value: the mean of the
// matte over the segment, optionally smoothed among similar segments, painted back hard or soft.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

#include <memory>

namespace lumora {

class RefineSegmentedProcess : public RefinementStage {
public:
  RefineSegmentedProcess(const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                         RefinementNeighboursPtr inNeighbours);
  ~RefineSegmentedProcess() override;

  // Kept while Algorithm is 9; the segments live on in the blobber.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

private:
  std::unique_ptr<vek::gfx::SegmentBlobber> mBlobber;
  PlayTimeParams mParams;
};

}  // namespace lumora
