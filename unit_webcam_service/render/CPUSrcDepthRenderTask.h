// The CPU render task that draws a colour picture with every pixel shifted by an 8-bit depth: one
// view, two views mixed by channel masks or alternating rows or columns, or many views chosen per
// colour sub-pixel, in the layout of the device's display configuration.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SrcDepthRenderFields.h"
#include "unit_webcam_service/render/StereoPattern.h"

#include <string>
#include <vector>

namespace lumora {

template <class Pixel>
class CPUSrcDepthRenderTask : public SrcDepthRenderTask,
                              public RenderTaskBase,
                              protected SrcDepthRenderFields,
                              private SrcDepthRowAccess {
public:
  // A task for pictures of inDescriptor's width, height and format; inDevice outlives it.
  CPUSrcDepthRenderTask(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor);

  // A picture of another width, height or format than the task was made for is refused (false,
  // nothing stored): the caller asks the device for a new task.
  bool SetSource(GfxSurface* inSource) override;
  bool SetDepth(GfxSurface* inDepth) override;

  bool RenderRows(int inRowLimit) override;
  bool RenderView(int inView, int inViewCount, double inAmount) override;
  bool RenderDirect(double inAmount) override;
  bool IsReady() override { return true; }
  const char* GetModeName() const override;
  SrcDepthRenderTask* AsSrcDepthRenderTask() override { return this; }

  // The numbers of the last render, for inspection.
  const SrcDepthRenderFields& GetRenderFields() const { return *this; }

  // The row kernels; each draws the whole target rectangle.
  void RenderBilinearSubpixelInterleaved(StereoPattern& inPattern);
  void RenderBilinearVerticalChannelMasked(StereoPattern& inPattern);
  void RenderBilinearVerticalSingleView(StereoPattern& inPattern);
  void RenderBilinearSingleView(StereoPattern& inPattern);
  void RenderBilinearChannelMasked(StereoPattern& inPattern);
  void RenderBilinearColumnInterleaved(StereoPattern& inPattern);
  void RenderHalfPixelColumnInterleaved(StereoPattern& inPattern);
  void RenderHalfPixelVerticalChannelMasked(StereoPattern& inPattern);
  void RenderHalfPixelVerticalSingleView(StereoPattern& inPattern);
  void RenderHalfPixelSingleView(StereoPattern& inPattern);
  void RenderHalfPixelChannelMasked(StereoPattern& inPattern);
  void RenderNearestColumnInterleaved(StereoPattern& inPattern);
  void RenderNearestVerticalChannelMasked(StereoPattern& inPattern);
  void RenderNearestVerticalSingleView(StereoPattern& inPattern);
  void RenderNearestSingleView(StereoPattern& inPattern);
  void RenderNearestChannelMasked(StereoPattern& inPattern);
  void RenderSteppedColumnInterleaved(StereoPattern& inPattern);
  void RenderSteppedVerticalChannelMasked(StereoPattern& inPattern);
  void RenderSteppedVerticalSingleView(StereoPattern& inPattern);
  void RenderSteppedSingleView(StereoPattern& inPattern);
  void RenderSteppedChannelMasked(StereoPattern& inPattern);
  void RenderDepthStepped(StereoPattern& inPattern);
  void RenderDepthInterpolated(StereoPattern& inPattern);
  // The working depth as grey: interpolated under render flag 0x01, else stepped.
  void RenderDepthMap();

  // Row access (the source row of a target row, or the whole converted source; the depth row of a
  // target row; two depth rows blended by an 8-bit weight into the task's blend row).
  const Pixel* GetSourceRow(int inRow, bool inWhole);
  const uint8_t* GetDepthRow(int inRow) override;
  const uint8_t* BlendDepthRows(const uint8_t* inUpper, const uint8_t* inLower, int inWeight);

private:
  using Kernel = void (CPUSrcDepthRenderTask::*)(StereoPattern&);

  const uint8_t* GetSourceRowBytes(int inRow, bool inWhole) override;
  uint8_t* GetOutputRow(int inRow) override;

  bool RenderSourceDepth(bool inSingleView, int inView, int inViewCount);
  void PrepareDepth(int inShiftRange);
  bool ConvertSource();
  void RenderRowMode(bool inSingleView);
  void RenderInterleavedDirect();
  // Says once why a render draws nothing.
  void Refuse(const char* inReason);

  static const Kernel kRowModes[24];

  MyCPU3D<Pixel>* mDevice;
  vek::gfx::ImageDescriptor mMadeFor;
  vek::gfx::Image mSmoothedDepth;
  int32_t mSmoothedShiftRange = 0;
  int32_t mSmoothedTargetWidth = -1;
  vek::gfx::ImageDescriptor mWorkDepthDescriptor;
  const uint8_t* mWorkDepthPixels = nullptr;
  vek::gfx::Image mDepthImage;
  vek::gfx::ImageDescriptor mSourceDescriptor;
  vek::gfx::ImageDescriptor mDepthDescriptor;
  const uint8_t* mSourcePixels = nullptr;
  const uint8_t* mDepthPixels = nullptr;
  std::vector<uint8_t> mConvertRow;
  bool mConverted = false;
  vek::gfx::Image mConvertedSource;
  vek::gfx::Image mSourceImage;
  std::vector<uint8_t> mBlendRow;
  std::vector<uint8_t> mDepthBlendBuffer;
  uint8_t* mDepthBlendRow = nullptr;
  std::vector<uint8_t> mSourceRow;
  vek::gfx::Image* mOutput = nullptr;
  const char* mLastRefusal = nullptr;
  mutable std::string mModeName;
};

extern template class CPUSrcDepthRenderTask<PackedPixel<1>>;
extern template class CPUSrcDepthRenderTask<PackedPixel<2>>;
extern template class CPUSrcDepthRenderTask<PackedPixel<5>>;
extern template class CPUSrcDepthRenderTask<PackedPixel<8>>;
extern template class CPUSrcDepthRenderTask<PackedPixel<9>>;

}  // namespace lumora
