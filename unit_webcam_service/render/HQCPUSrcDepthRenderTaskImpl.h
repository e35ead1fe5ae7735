// The high-quality source-and-depth task: from its first render on it keeps a layered form of the
// colour picture and its depth (built once, slowly: fit for still pictures) and synthesises every
// view from it by span splatting, hole filling and a blur at depth edges, then draws the view into
// the device's current target. Later sources and depths are stored but never rebuild the layers.
// One class serves every pair of device and source pixel types (HQCPUSrcDepthRenderTask).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SourceDepthLayer.h"

#include <vector>

namespace lumora {

class CPU3D;

class HQCPUSrcDepthRenderTaskImpl : public SrcDepthRenderTask, public RenderTaskBase {
public:
  // A task for source pictures of inDescriptor; inDevice outlives it.
  HQCPUSrcDepthRenderTaskImpl(CPU3D* inDevice, const vek::gfx::ImageDescriptor& inDescriptor);

  // False for a null surface, a picture without pixels, or one of another width, height or format
  // than the task was made for (nothing stored then: the caller asks the device for a new task).
  bool SetSource(GfxSurface* inSource) override;
  // Stores the picture also when its layout is not valid, and then answers false.
  bool SetDepth(GfxSurface* inDepth) override;

  // The unshifted view: view 0 of 1.
  bool RenderRows(int inRowLimit) override;
  // False when nothing was drawn (empty rectangles, no layers yet, no target).
  bool RenderView(int inView, int inViewCount, double inAmount) override;
  bool RenderDirect(double) override { return false; }
  bool IsReady() override { return false; }
  const char* GetModeName() const override { return "HQ"; }
  SrcDepthRenderTask* AsSrcDepthRenderTask() override { return this; }

  // The layered form, empty until the first render builds it.
  const std::vector<SourceDepthLayer>& GetLayers() const { return mLayers; }
  const vek::gfx::Image& GetBlurMap() const { return mBlurMap; }

private:
  CPU3D* mDevice;
  vek::gfx::Image mDepthImage;
  vek::gfx::ImageDescriptor mSourceDescriptor;
  vek::gfx::ImageDescriptor mDepthDescriptor;
  vek::gfx::Image mSourceImage;
  const uint8_t* mSourcePixels = nullptr;
  const uint8_t* mDepthPixels = nullptr;
  // Declared last so that they go first: blur map, then the layers, then the pictures.
  std::vector<SourceDepthLayer> mLayers;
  vek::gfx::Image mBlurMap;
};

}  // namespace lumora
