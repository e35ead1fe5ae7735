// Code 10 ("Input Depth"): the depth image the frame source delivers (side image 0), resized to the
// processing size; without one the matte holds the fill value.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include <cstdint>

namespace lumora {

class FilterInitialTemplate : public BaseTemplateProcess {
public:
  FilterInitialTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode);
  int GetInputType(int inPixelType) override { return inPixelType; }
  void Process(PlayTimeContext& ioContext) override;
  bool Wants(int inFeature) override { return inFeature == kFeatureDepthView; }
  // Only the code of the parameters it holds: a change of mode always replaces the stage.
  bool AcceptsMode(int inCode) override;
  virtual uint8_t GetFillValue() { return 128; }

protected:
  void StoreMode(int inCode) override { mCode = inCode; }
  static bool HasDepth(const PlayTimeContext& inContext);

  int mCode;
};

}  // namespace lumora
