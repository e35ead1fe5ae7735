#pragma once

#include "unit_webcam_service/render/Gfx3D.h"

#include <map>
#include <vector>

namespace lumora {

// The CPU device of one packed pixel type (PackedPixel<code>).
template <class Pixel>
class MyCPU3D : public CPU3D {
public:
  MyCPU3D();
  ~MyCPU3D() override;

  bool SetDisplayConfig(const DisplayConfig& inConfig) override;
  const DisplayConfig* GetDisplayConfig() const override { return &mDisplayConfig; }
  bool BindTexture(int inStage, int inTextureId) override;
  bool Clear() override;
  int GetViewCount() const override { return mDisplayConfig.mViewCount; }
  bool BeginView(int inView, bool inUseViewImage) override;
  bool ComposeView() override;
  void SetRenderFlags(uint32_t inFlags) override;
  uint32_t GetRenderFlags() const override { return mRenderFlags; }
  void SetOutputOrigin(int inX, int inY) override {
    mOutputOriginX = inX;
    mOutputOriginY = inY;
  }
  void GetTargetSize(int* outWidth, int* outHeight) const override {
    if (outWidth) *outWidth = mTargetWidth;
    if (outHeight) *outHeight = mTargetHeight;
  }
  bool UploadTexture(int inTextureId, const vek::gfx::Image& inImage) override;
  void ReleaseTexture(int) override {}
  bool HasTexture(int inTextureId) override { return mTextureTable.count(inTextureId) != 0; }
  void SetClipRect(const vek::gfx::IntRect& inRect) override { mClipRect = inRect; }
  bool DrawGlyphRun(int inTextureId, int inCount, int inX, int inY, const vek::gfx::IntRect* inRects,
                    const vek::Colour* inColour) override;
  void EnableTextMode(bool inEnable) override { mTextModeEnabled = inEnable; }
  bool FillRect(uint32_t inColour, const vek::gfx::IntRect& inRect, bool inFill) override;
  void ToggleHighQuality() override;
  int GetTextureGeneration() const override { return mGeneration; }
  int GetTextMode() const override;
  GfxSurface* CreateSurface() override;

  // Render tasks of this device's pixel type; null when no memory can be had. A source-and-depth
  // task is the high-quality one when render flag 0x80 is set at creation (then only for sources of
  // formats 1, 2, 5, 8 and 9); later changes of the flag leave existing tasks as they are.
  MultiViewRenderTask* CreateMultiViewRenderTask(const vek::gfx::ImageDescriptor& inViewDescriptor,
                                                 int inViewCount) override;
  SrcDepthRenderTask* CreateSrcDepthRenderTask(const vek::gfx::ImageDescriptor& inSourceDescriptor) override;
  SceneGraphRenderTask* CreateSceneGraphRenderTask(vek::gfx::SceneGraph* inScene, int inWidth, int inHeight,
                                                   double inPixelAspect) override;
  TiledImageRenderTask* CreateTiledImageRenderTask(const vek::gfx::ImageDescriptor& inTiledDescriptor,
                                                   const vek::gfx::StereoLayout& inLayout) override;

  bool SetTarget(vek::gfx::Image* inTarget) override;
  vek::gfx::Image* GetCurrentTarget() override { return mCurrentTarget; }
  vek::gfx::Image* GetTextureImage(int inTextureId) override { return &mTextureTable[inTextureId]; }
  vek::gfx::GUIRenderer* GetGUIRenderer() override { return mGUIRenderer; }
  bool SupportsDisplayMode() const override {
    return mDisplayConfig.mDisplayMode != 13 && mDisplayConfig.mDisplayMode != 19;
  }
  bool DrawTexture(int inTextureId, int inX, int inY, const vek::gfx::IntRect* inSourceRect,
                   const vek::Colour* inColour) override;

  const std::vector<uint16_t>& GetDesaturationTable() const { return mDesaturationTable; }
  int GetOutputOriginX() const { return mOutputOriginX; }
  int GetOutputOriginY() const { return mOutputOriginY; }

private:
  std::map<int, vek::gfx::Image> mTextureTable;
  int mGeneration;
  DisplayConfig mDisplayConfig;
  uint32_t mRenderFlags = 0;
  int mOutputOriginX = 0;
  int mOutputOriginY = 0;
  int mTargetWidth = 0;
  int mTargetHeight = 0;
  int mViewIndex = 0;
  bool mTextModeEnabled = true;
  vek::gfx::Image* mCurrentTarget = nullptr;
  vek::gfx::Image* mTarget = nullptr;
  vek::gfx::Image mViewImage;
  std::vector<uint16_t> mDesaturationTable;
  vek::gfx::IntRect mClipRect;
  vek::gfx::GUIRenderer* mGUIRenderer = nullptr;
};

}  // namespace lumora
