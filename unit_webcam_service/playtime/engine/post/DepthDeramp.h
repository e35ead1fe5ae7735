// The deramp stage: subtracts the context's scratch image from the matte and re-centres the
// difference on the middle level. Switched on by flag 7 of the current algorithm.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class DepthDeramp : public PlayTimeProcess {
public:
  explicit DepthDeramp(const PlayTimeParams& inParams);

  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // Nothing happens unless enabled and the scratch image is valid, of the matte's size and of its
  // element size; "UInt8", "UInt16" and "Float32" mattes are changed, others kept.
  void Process(PlayTimeContext& ioContext) override;

  bool IsEnabled() const { return mEnabled; }

private:
  bool mEnabled;
};

}  // namespace lumora
