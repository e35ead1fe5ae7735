// Code 1 ("BDetect"): a blend of three synthetic bases (a vertical ramp, a bright blob over a rising
// floor, a ridge pattern) weighted by how well the frame's grey image correlates with each.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"
#include "unit_webcam_service/playtime/core/GreyStats.h"

namespace lumora {

class DynamicTemplate : public BaseTemplateProcess {
public:
  DynamicTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight);
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 1; }

  const vek::gfx::Image& GetBasis(int inIndex) const { return mBases[inIndex]; }

private:
  void BuildBases();

  vek::gfx::Image mBases[3];
  vek::gfx::GreyStats mStats[3];
  int mFormat;
};

}  // namespace lumora
