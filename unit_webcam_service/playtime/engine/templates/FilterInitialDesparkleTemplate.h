// Code 11 ("DesparkleDepth"): the input depth cleaned to 255 inside regions of valid depth (1 to
// 249) and 0 elsewhere; 0 everywhere without a depth image.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/FilterInitialTemplate.h"

namespace lumora {

class FilterInitialDesparkleTemplate : public FilterInitialTemplate {
public:
  using FilterInitialTemplate::FilterInitialTemplate;
  void Process(PlayTimeContext& ioContext) override;
  uint8_t GetFillValue() override { return 0; }
};

}  // namespace lumora
