// Code 15 ("WebCam Depth Filter"): the depth camera's image cleaned against the colour frame and the
// previous frame, at its fixed 256 x 144 working size.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/engine/templates/FilterInitialTemplate.h"

#include "vek/PixelFormat.h"

#include <memory>

namespace lumora {

class WebCamDepthFilter : public FilterInitialTemplate {
public:
  static constexpr int kWorkingWidth = 256;
  static constexpr int kWorkingHeight = 144;

  WebCamDepthFilter(const PlayTimeParams& inParams, int inWidth, int inHeight, int inCode);
  int GetInputType(int) override { return vek::gfx::PixelFormat_RGB; }
  bool GetPreferredSize(int* outWidth, int* outHeight, PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 15; }
  void Process(PlayTimeContext& ioContext) override;

private:
  int mLastWidth = -1;
  int mLastHeight = -1;
  int mPixelCount = 0;
  vek::gfx::Image mFirstOutput;
  vek::gfx::Image mSecondOutput;
  vek::gfx::Image mPreviousColour;
  vek::gfx::Image mPreviousDepth;
  std::unique_ptr<vek::gfx::DepthCameraFilter> mFilter;
};

}  // namespace lumora
