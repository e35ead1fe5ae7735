// Code 8 ("Features"): depth from the "Data.dff" model beside the executable (or a learned depth
// model at that path); without one every matte is 0.
#pragma once

#include "unit_webcam_service/playtime/depth/estimation/FeatureModel.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include <memory>

namespace lumora {

class FeaturesTemplate : public BaseTemplateProcess {
public:
  FeaturesTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight);
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 8; }

private:
  vek::gfx::FeatureModel mModel;
  std::unique_ptr<vek::gfx::ZenGen> mZenGen;
  bool mLoaded = false;
};

}  // namespace lumora
