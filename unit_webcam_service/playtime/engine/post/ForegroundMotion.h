// The foreground-motion stage: the matte becomes the probability that each pixel does not follow
// the global motion between the frame before and this one.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <memory>

namespace vek::gfx {
class SimplifiedTwoViewGlobalMotion;
}

namespace lumora {

class ForegroundMotion : public PlayTimeProcess {
public:
  ForegroundMotion();
  ~ForegroundMotion() override;

  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // On the first frame there is no frame before, so the frame is compared with itself.
  void Process(PlayTimeContext& ioContext) override;

private:
  int mWidth = 0;
  int mHeight = 0;
  vek::gfx::Image mCurrentGrey;
  vek::gfx::Image mPreviousGrey;
  vek::gfx::Image mSpareOutput;
  std::unique_ptr<vek::gfx::SimplifiedTwoViewGlobalMotion> mEstimator;
};

}  // namespace lumora
