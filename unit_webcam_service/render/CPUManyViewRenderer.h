// The CPU render task for pictures that already hold several views of a scene: one composite
// picture whose tiles are the views (side by side, above each other, a grid, alternate rows), or
// one picture per view. It draws one view scaled into the target, the two views of a stereo pair
// mixed for the display (column or row interleave, checkerboard, anaglyph), every view at once
// sub-pixel by sub-pixel, or the middle view as a plain picture.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/render/ManyViewKernels.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/StereoPattern.h"

#include <vector>

namespace vek::gfx {
struct StereoLayout;
}

namespace lumora {

template <class Pixel>
class CPUManyViewRenderer : public RenderTaskBase,
                            public TiledImageRenderTask,
                            public MultiViewRenderTask,
                            protected ManyViewRenderFields,
                            private ManyViewRowAccess {
public:
  // A task for composite pictures of inDescriptor laid out as inLayout (a YUV composite is
  // converted into the task's own picture of the device's pixel type at every SetSource).
  CPUManyViewRenderer(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor,
                      const vek::gfx::StereoLayout& inLayout);
  // A task for inViewCount view pictures of inDescriptor each.
  CPUManyViewRenderer(MyCPU3D<Pixel>* inDevice, const vek::gfx::ImageDescriptor& inDescriptor, int inViewCount);

  // Composite task only; false for a null surface or a picture of another width, height, format or
  // row pitch than the task was made for (nothing changes: the caller asks for a new task).
  bool SetSource(GfxSurface* inSurface) override;
  // View-picture task only; false as SetSource, and for an index outside the views.
  bool SetViewSource(int inViewIndex, GfxSurface* inSurface) override;

  // The middle view as a plain picture (for two views the second).
  bool RenderRows(int inRowLimit) override;
  // The view that serves output view inViewIndex of inOutputViews, scaled from the source into the
  // target rectangle.
  bool RenderView(int inViewIndex, int inOutputViews, double inAmount) override;
  // All views mixed as the device's display configuration says.
  bool RenderDirect(double inAmount) override;
  bool IsReady() override { return true; }
  const char* GetModeName() const override;
  MultiViewRenderTask* AsMultiViewRenderTask() override { return this; }
  TiledImageRenderTask* AsTiledImageRenderTask() override { return this; }

  // The stereo kernels and the sub-pixel interleaver, each drawing the whole target rectangle with
  // the numbers of the render that calls them.
  void RenderNearestColumnInterleaved(StereoPattern& inPattern);
  void RenderHalfPixelColumnInterleaved(StereoPattern& inPattern);
  void RenderNearestChannelMasked(StereoPattern& inPattern);
  void RenderHalfPixelChannelMasked(StereoPattern& inPattern);
  void RenderSubpixelInterleaved(const DisplayConfig& inConfig);

  // A picture over the pixels of view inViewIndex (borrowed; empty when the view has none).
  vek::gfx::Image GetViewImage(int inViewIndex) const;

  // What the constructor worked out, for inspection.
  int GetViewCount() const { return mViewCount; }
  bool IsMultiImage() const { return mMultiImage; }
  const std::vector<int64_t>& GetTileOffsets() const { return mTileOffsets; }
  const vek::gfx::ImageDescriptor& GetSourceDescriptor() const { return mSourceDescriptor; }
  const vek::gfx::ImageDescriptor& GetTileDescriptor() const { return mTileDescriptor; }
  const vek::gfx::ImageDescriptor& GetViewDescriptor() const { return mViewDescriptor; }
  // The numbers of the last render.
  const ManyViewRenderFields& GetRenderFields() const { return *this; }

private:
  bool GetStereoRows(int inRow, StereoRows& outRows) override;
  uint8_t* GetOutputRow(int inRow) override;

  // One channel per sub-pixel from the views of SourcePixel's format.
  template <class SourcePixel>
  void InterleaveViewSubpixels(const int32_t* inViewTable, int32_t inPhase, int32_t inRowStep, int32_t inSubpixelStep);

  void MakeBuffers(uint32_t inWidth, int32_t inViewFormat, bool inScaleRow);
  // The first pixel of view inViewIndex; null when it has none yet.
  const uint8_t* GetViewPixels(int inViewIndex) const;
  // Row inRow of view inViewIndex (kept inside the view) in the device's pixel type: blended with
  // the next row by inWeight (1 to 255; 0 for none) and converted into the row buffers of slot
  // inSlot when needed. Null when the view's format cannot be read.
  const uint8_t* GetViewRow(int inViewIndex, int32_t inRow, int32_t inLowerRow, int inWeight, int inSlot);
  // The per-render numbers shared by RenderView and RenderDirect; false when nothing is drawn.
  bool BeginRender();
  // Says once why a render draws nothing.
  void Refuse(const char* inReason);

  MyCPU3D<Pixel>* mDevice;
  vek::gfx::ImageDescriptor mMadeFor;
  vek::gfx::ImageDescriptor mSourceDescriptor;
  vek::gfx::ImageDescriptor mTileDescriptor;
  vek::gfx::ImageDescriptor mYUVDescriptor;
  vek::gfx::ImageDescriptor mViewDescriptor;
  bool mSourceIsYUV = false;
  bool mMultiImage = false;
  // The view format has a row converter into the device's pixel type (or is that type).
  bool mViewReadable = false;
  int32_t mViewBytes = 0;
  int mViewCount = 0;
  std::vector<vek::gfx::Image> mHeldImages;
  const uint8_t* mCompositePixels = nullptr;
  std::vector<int64_t> mTileOffsets;
  std::vector<const uint8_t*> mViewPixels;
  std::vector<uint8_t> mBlendRows;
  std::vector<uint8_t> mConvertRows;
  std::vector<uint8_t> mScaleRow;
  // Per render of the sub-pixel interleaver: the first pixel and the current row of every view.
  std::vector<const uint8_t*> mViewBases;
  std::vector<const uint8_t*> mViewRows;
  // The stereo pair of the current direct render and its separation.
  int mFirstView = 0;
  int mSecondView = 0;
  int32_t mFirstShift = 0;
  int32_t mSecondShift = 0;
  bool mVertical = false;
  vek::gfx::Image* mOutput = nullptr;
  const char* mLastRefusal = nullptr;
};

extern template class CPUManyViewRenderer<PackedPixel<1>>;
extern template class CPUManyViewRenderer<PackedPixel<2>>;
extern template class CPUManyViewRenderer<PackedPixel<5>>;
extern template class CPUManyViewRenderer<PackedPixel<8>>;
extern template class CPUManyViewRenderer<PackedPixel<9>>;

}  // namespace lumora
