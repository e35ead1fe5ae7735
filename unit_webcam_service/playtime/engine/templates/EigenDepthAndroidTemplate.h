// Code 9 ("ZenAndroid"): the fixed integer network's 24 x 16 cell map of the "RGB" frame, resized
// to the matte.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/ip/Image.h"
#include "unit_webcam_service/gfx/ip/Zen.h"
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"

#include "vek/PixelFormat.h"

#include <memory>

namespace lumora {

class EigenDepthAndroidTemplate : public BaseTemplateProcess {
public:
  static constexpr int kCellsWide = 24;
  static constexpr int kCellsHigh = 16;

  EigenDepthAndroidTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight);
  int GetInputType(int) override { return vek::gfx::PixelFormat_RGB; }
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 9; }

private:
  std::unique_ptr<vek::ip::Zen<vek::ip::RGBImage>> mZen;
  vek::gfx::Image mCells;
  vek::ip::Image<unsigned short> mWideCells;
};

}  // namespace lumora
