// A frame source that delivers one generated "RGBA" picture: a solid colour or a checkerboard of
// two colours, read from a locator such as "gen://red,blue?w=640&h=480&cw=32&rh=32".
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/FrameSourceImpl.h"
#include "vek/Colour.h"

#include <memory>
#include <string>
#include <vector>

namespace lumora {

struct GeneratedSourceSettings {
  int mPattern = 0;  // 0 solid, 1 checkerboard
  vek::Colour mColour1{0.0f, 0.0f, 0.0f, 1.0f};
  vek::Colour mColour2{1.0f, 1.0f, 1.0f, 1.0f};
  int mWidth = 1280;
  int mHeight = 720;
  int mCellWidth = 16;
  int mCellHeight = 16;
  std::string mLayout = "2d";
};

class GeneratedSource : public FrameSourceImpl {
public:
  explicit GeneratedSource(const SourceURI& inLocator);
  ~GeneratedSource() override;

  // outUnread, when given, collects the colour texts that read as no colour (they leave the
  // setting as it was), so a caller that stores a locator can refuse it.
  static GeneratedSourceSettings ReadSettings(const vek::Path& inLocator,
                                              std::vector<std::string>* outUnread = nullptr);
  void Generate();

  void Shutdown() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int GetLatestFrameNumber() override { return 0; }
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  void ReleaseFrame() override {}
  bool IsDynamic() override { return false; }

private:
  vek::gfx::Image mPicture;
};

std::unique_ptr<FrameSource> CreateGeneratedSource(const SourceURI& inLocator);
// Installs CreateGeneratedSource as the factory's "GeneratedSource" class.
void RegisterGeneratedSource();

}  // namespace lumora
