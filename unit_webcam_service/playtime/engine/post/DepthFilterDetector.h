// The depth filter stage: a median filter of the matte in place, chosen by "DepthFilter" (1 the
// 3 x 3 median, 2 the 5 x 5 median, anything else nothing).
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class DepthFilterDetector : public PlayTimeProcess {
public:
  explicit DepthFilterDetector(const PlayTimeParams& inParams);

  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  int GetFilterKind() const { return mFilterKind; }

private:
  int mFilterKind;
};

}  // namespace lumora
