// The renderer's drawing context: draws into a target image, keeps textures (glyph pages, GUI
// element images), fills rectangles, draws tinted texture rectangles, creates surfaces and render
// tasks, and composes single views into stereoscopic layouts. A device is also the manager of the
// resources used with it (bound to the thread that created it).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/render/DisplayConfig.h"
#include "unit_webcam_service/render/IntRect.h"
#include "unit_webcam_service/render/RendererResourceManager.h"

#include "vek/Colour.h"
#include "vek/StatusCode.h"

#include <cstdint>

namespace vek::gfx {
class GUIRenderer;
class SceneGraph;
struct StereoLayout;
}  // namespace vek::gfx

namespace lumora {

class GfxSurface;
class MultiViewRenderTask;
class SrcDepthRenderTask;
class SceneGraphRenderTask;
class TiledImageRenderTask;

struct GlyphPosition {
  int x = 0;
  int y = 0;
};

class Gfx3D : public RendererResourceManager {
public:
  virtual ~Gfx3D() = default;
  virtual bool SetDisplayConfig(const DisplayConfig&) { return false; }
  virtual const DisplayConfig* GetDisplayConfig() const { return nullptr; }
  virtual bool BindTexture(int, int) { return false; }
  virtual bool CheckAvailable(vek::StatusCode* outStatus) {
    if (outStatus) *outStatus = vek::StatusCode(0);
    return true;
  }
  virtual bool IsInitialised() { return true; }
  virtual bool IsFrameReady() { return true; }
  virtual bool Clear() { return false; }
  virtual int GetViewCount() const { return 0; }
  virtual bool BeginView(int, bool) { return false; }
  virtual bool ComposeView() { return false; }
  virtual void SetRenderFlags(uint32_t inFlags) = 0;
  virtual uint32_t GetRenderFlags() const = 0;
  virtual void SetOutputOrigin(int, int) {}
  virtual void GetTargetSize(int* outWidth, int* outHeight) const {
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
  }
  virtual bool IsHardware() const { return false; }
  virtual int GetAdapterIndex() const { return 0; }
  virtual MultiViewRenderTask* CreateMultiViewRenderTask(const vek::gfx::ImageDescriptor&, int) { return nullptr; }
  virtual void* CreateVideoRenderTask() { return nullptr; }
  virtual SrcDepthRenderTask* CreateSrcDepthRenderTask(const vek::gfx::ImageDescriptor&) { return nullptr; }
  virtual void* CreateDepthRenderTask() { return nullptr; }
  virtual SceneGraphRenderTask* CreateSceneGraphRenderTask(vek::gfx::SceneGraph*, int, int, double) { return nullptr; }
  virtual bool UploadTexture(int, const vek::gfx::Image&) { return false; }
  virtual void ReleaseTexture(int) {}
  virtual bool HasTexture(int) { return false; }
  // For devices that must be told about a texture before drawing it; the CPU device needs nothing.
  virtual void RegisterTexture(int, void*, double) {}
  virtual bool IsTextureLost() const { return false; }
  virtual void Flush() {}
  virtual void SetClipRect(const vek::gfx::IntRect& inRect) = 0;
  virtual bool DrawGlyphsAt(int, int, const GlyphPosition*, const vek::gfx::IntRect*, const vek::Colour*) {
    return false;
  }
  virtual bool DrawGlyphRun(int inTextureId, int inCount, int inX, int inY, const vek::gfx::IntRect* inRects,
                            const vek::Colour* inColour) = 0;
  virtual void EnableTextMode(bool inEnable) = 0;
  virtual bool FillRect(uint32_t, const vek::gfx::IntRect&, bool) { return false; }
  virtual void ToggleHighQuality() {}
  virtual int GetTextureGeneration() const = 0;
  virtual int GetTextMode() const { return 0; }
  virtual void Present() {}
  virtual GfxSurface* CreateSurface() = 0;
};

class CPU3D : public Gfx3D {
public:
  // A device for pixel formats 1 (RGBA), 2 (RGB), 5 (RGB565), 8 (BGRA) and 9 (BGR); null for
  // any other. The calling thread becomes the device's owner thread.
  static CPU3D* Create(int32_t inFormat);

  virtual bool SetTarget(vek::gfx::Image* inTarget) = 0;
  virtual vek::gfx::Image* GetCurrentTarget() = 0;
  // Creates an empty entry for an id that has none.
  virtual vek::gfx::Image* GetTextureImage(int inTextureId) = 0;
  virtual vek::gfx::GUIRenderer* GetGUIRenderer() = 0;
  virtual bool SupportsDisplayMode() const = 0;
  virtual TiledImageRenderTask* CreateTiledImageRenderTask(const vek::gfx::ImageDescriptor&,
                                                           const vek::gfx::StereoLayout&) {
    return nullptr;
  }
  virtual bool DrawTexture(int inTextureId, int inX, int inY, const vek::gfx::IntRect* inSourceRect,
                           const vek::Colour* inColour) = 0;
};

// The process-wide texture generation: answers the current value and moves to the next.
int NextTextureGeneration();

}  // namespace lumora
