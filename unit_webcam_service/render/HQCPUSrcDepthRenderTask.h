// The high-quality source-and-depth task for one pair of pixel types: the device's (Pixel) and the
// source descriptor's (SourcePixel). The pair gives each task its own type; the work is the same
// for all of them and lives in HQCPUSrcDepthRenderTaskImpl.
#pragma once

#include "unit_webcam_service/render/HQCPUSrcDepthRenderTaskImpl.h"
#include "unit_webcam_service/render/MyCPU3D.h"

namespace lumora {

template <class Pixel, class SourcePixel>
class HQCPUSrcDepthRenderTask final : public HQCPUSrcDepthRenderTaskImpl {
public:
  HQCPUSrcDepthRenderTask(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor)
      : HQCPUSrcDepthRenderTaskImpl(inDevice, inDescriptor) {}
};

}  // namespace lumora
