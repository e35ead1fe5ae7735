// The black-bar stage with "BlackBar" 0: it finds nothing and reports no bars. The detector
// derives from it.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class BlackBarBase : public PlayTimeProcess {
public:
  BlackBarBase(const PlayTimeParams& inParams, int inWidth, int inHeight);

  // Itself, with the new parameters, while Matches accepts them; otherwise it deletes itself and
  // returns the stage the factory makes for them.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  // Both of the context's black-bar sizes to 0.
  void Process(PlayTimeContext& ioContext) override;
  // Whether the stage may stay for the parameters: the same "BlackBar" mode.
  virtual bool Matches(const PlayTimeParams& inParams);

  const PlayTimeParams& GetParams() const { return mParams; }

protected:
  int mWidth;
  int mHeight;
  PlayTimeParams mParams;
};

}  // namespace lumora
