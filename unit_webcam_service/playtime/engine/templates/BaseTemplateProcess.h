// The template stage writes the context's first matte of every full frame: one value per pixel at
// the processing size, 255 near (foreground) and 0 far. Its class is chosen by a template mode code
// (TemplateModes.h); a stage keeps itself while the size is unchanged and it accepts the new code.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

namespace lumora {

class BaseTemplateProcess : public PlayTimeProcess {
public:
  BaseTemplateProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  virtual bool AcceptsMode(int inCode) = 0;

protected:
  // Called by Reconfigure with the new code before it is tested (the mode-code classes keep it).
  virtual void StoreMode(int) {}
  // Blends the matte with the previous one, (7 previous + current + 4) >> 3 per sample, when the
  // parameters ask for it (Algorithm 2 with its flag 7 set to 2), the previous matte is valid and
  // has the matte's very descriptor, and the format is "UInt8" or "UInt16".
  void SmoothWithPreviousMatte(PlayTimeContext& ioContext) const;

  PlayTimeParams mParameters;
  int mWidth;
  int mHeight;
};

}  // namespace lumora
