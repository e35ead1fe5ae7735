#include "unit_webcam_service/playtime/engine/refine/RefinementStage.h"

#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"

#include <cstdlib>

namespace lumora {

RefinementStage::RefinementStage(const vek::gfx::ImageDescriptor& inDescriptor, RefinementNeighboursPtr inNeighbours)
    : mDescriptor(inDescriptor), mNeighbours(std::move(inNeighbours)) {}

PlayTimeProcess* RefinementStage::Replace(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  vek::gfx::ImageDescriptor descriptor;
  descriptor.mWidth = uint32_t(inWidth);
  descriptor.mHeight = uint32_t(inHeight);
  descriptor.mFormat = mDescriptor.mFormat;
  descriptor.mStride = std::abs(vek::gfx::GetBytesPerPixel(mDescriptor.mFormat)) * inWidth;
  descriptor.mPixelAspect = 1.0;
  RefinementNeighboursPtr neighbours = std::move(mNeighbours);
  delete this;
  return CreateRefinementProcessWith(inParams, inWidth, inHeight, descriptor, false, std::move(neighbours));
}

}  // namespace lumora
