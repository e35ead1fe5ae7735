#pragma once

#include "unit_webcam_service/render/GfxSurface.h"

namespace lumora {

class GfxSurfaceBase : public GfxSurface {
public:
  bool IsSurface() const override { return true; }
  bool SetImage(const vek::gfx::Image& inImage, int inLayout) override;
  vek::gfx::ImageDescriptor GetImageDescriptor() const override { return mImage.GetDescriptor(); }
  vek::gfx::Image GetImage(int32_t inFormat, int inStep) override;
  void EndImageAccess() override {}
  bool IsHardwareSurface() const override { return false; }
  bool IsLocked() const override { return false; }
  int GetHardwareHandle() const override { return 0; }
  void Invalidate() override {}
  bool IsInvalidated() const override { return false; }
  int GetHardwareFormat() const override { return 0; }

private:
  vek::gfx::Image mImage;
  vek::gfx::Image mBackingImage;
};

}  // namespace lumora
