#include "unit_webcam_service/playtime/engine/post/BlackBarBase.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/post/BlackBarDetector.h"
#include "unit_webcam_service/playtime/engine/post/BlackBarStage.h"

#include <new>

namespace lumora {

BlackBarBase::BlackBarBase(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : mWidth(inWidth), mHeight(inHeight), mParams(inParams) {}

PlayTimeProcess* BlackBarBase::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (!Matches(inParams)) {
    delete this;
    return CreateBlackBarStage(inParams, inWidth, inHeight);
  }
  mParams = inParams;
  return this;
}

void BlackBarBase::Process(PlayTimeContext& ioContext) {
  ioContext.mBlackBars[0] = 0;
  ioContext.mBlackBars[1] = 0;
}

bool BlackBarBase::Matches(const PlayTimeParams& inParams) { return inParams.mBlackBar == mParams.mBlackBar; }

PlayTimeProcess* CreateBlackBarStage(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mBlackBar != 0) return new (std::nothrow) BlackBarDetector(inParams, inWidth, inHeight);
  return new (std::nothrow) BlackBarBase(inParams, inWidth, inHeight);
}

}  // namespace lumora
