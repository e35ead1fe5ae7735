// A holder of one image that a device creates for its callers; render tasks take their source,
// depth and view pictures from surfaces.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/render/RendererResource.h"

namespace lumora {

class GfxSurface : public RendererResource {
public:
  virtual bool IsSurface() const = 0;
  // Layout 1 (row pairs): the surface image is a view of twice the width and half the height.
  virtual bool SetImage(const vek::gfx::Image& inImage, int inLayout) = 0;
  virtual vek::gfx::ImageDescriptor GetImageDescriptor() const = 0;
  // Pixel format 0 ("Unknown") and step below 2: the surface image itself (shared).
  virtual vek::gfx::Image GetImage(int32_t inFormat, int inStep) = 0;
  virtual void EndImageAccess() = 0;
  virtual bool IsHardwareSurface() const = 0;
  virtual bool IsLocked() const = 0;
  virtual int GetHardwareHandle() const = 0;
  virtual void Invalidate() = 0;
  virtual bool IsInvalidated() const = 0;
  virtual int GetHardwareFormat() const = 0;
};

}  // namespace lumora
