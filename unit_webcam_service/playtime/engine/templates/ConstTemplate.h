// Codes 6 ("Far", a matte of 0) and 7 ("Middle", 128).
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

namespace lumora {

class ConstTemplate : public BaseTemplateProcess {
public:
  ConstTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode);
  int GetInputType(int inPixelType) override { return inPixelType; }
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 6 || inCode == 7; }

protected:
  void StoreMode(int inCode) override { mCode = inCode; }

private:
  int mCode;
};

}  // namespace lumora
