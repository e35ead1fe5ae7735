// Stand-ins for the scene tests: a BGRA device that counts texture calls and can hand out a
// recording GUI renderer, a renderer that writes each call as a line of text, a font that counts its
// uses and records its drawing, and a render task with a provider for source views.
#pragma once

#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/GfxFont.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SecondaryViewProvider.h"
#include "unit_webcam_service/render/SourceViewProvider.h"

#include <cstdio>
#include <string>
#include <vector>

namespace scenetest {

inline std::string Str(const vek::Rect& inRect) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", inRect.x0, inRect.y0, inRect.x1, inRect.y1);
  return text;
}

class SceneTestDevice : public lumora::MyCPU3D<lumora::PackedPixel<8>> {
public:
  // Resources let go of the device while its recording overrides still exist.
  ~SceneTestDevice() override { DetachRegisteredResources(); }

  bool UploadTexture(int inTextureId, const vek::gfx::Image& inImage) override {
    uploads.push_back(inTextureId);
    return MyCPU3D::UploadTexture(inTextureId, inImage);
  }
  void ReleaseTexture(int inTextureId) override {
    releases.push_back(inTextureId);
    if (releaseLog) releaseLog->push_back(inTextureId);
  }
  void RegisterTexture(int inTextureId, void* inData, double inNumber) override {
    registrations.push_back({inTextureId, inData, inNumber});
  }
  void EnableTextMode(bool inEnable) override {
    textModes.push_back(inEnable);
    MyCPU3D::EnableTextMode(inEnable);
  }
  vek::gfx::GUIRenderer* GetGUIRenderer() override { return gui ? gui : MyCPU3D::GetGUIRenderer(); }
  // The texture id whose image lives at this address; -1 for any other image.
  int IdOf(const vek::gfx::Image* inImage) {
    for (int id : uploads)
      if (GetTextureImage(id) == inImage) return id;
    for (int id : knownIds)
      if (GetTextureImage(id) == inImage) return id;
    return -1;
  }

  struct Registration {
    int id;
    void* data;
    double number;
  };
  std::vector<int> uploads;
  std::vector<int> releases;
  std::vector<Registration> registrations;
  std::vector<bool> textModes;
  std::vector<int> knownIds;
  // Outlives the device: what it dropped while going away.
  std::vector<int>* releaseLog = nullptr;
  vek::gfx::GUIRenderer* gui = nullptr;
};

// Every call as one line; images by their texture id on the device ("-" when not a texture).
class RecordingGUIRenderer : public vek::gfx::GUIRenderer {
public:
  explicit RecordingGUIRenderer(SceneTestDevice* inDevice) : mDevice(inDevice) {}

  bool SetTexture(const vek::gfx::Image&) override { return true; }
  bool Begin(int inMaxShift, const vek::Rect& inViewport, vek::gfx::Image*) override {
    mClip = vek::Rect{0, 0, inViewport.Width(), inViewport.Height()};
    calls.push_back("Begin " + std::to_string(inMaxShift) + " " + Str(inViewport));
    return true;
  }
  bool SetView(uint32_t inView, uint32_t inCount) override {
    calls.push_back("SetView " + std::to_string(inView) + "/" + std::to_string(inCount));
    return true;
  }
  bool SetClip(const vek::Rect& inClip) override {
    mClip = inClip;
    calls.push_back("SetClip " + Str(inClip));
    return true;
  }
  const vek::Rect* GetClip() const override { return &mClip; }
  bool DrawElement(vek::Rect* ioRect, int inType) override {
    calls.push_back("Element " + Str(*ioRect) + " " + std::to_string(inType));
    return true;
  }
  void DrawImage(const vek::Rect& inRect, const vek::gfx::Image& inImage, bool inMultiView, bool inShifted) override {
    calls.push_back("Image " + Str(inRect) + " " + Id(inImage) + Flags(inMultiView, inShifted));
  }
  void DrawShadow(const vek::Rect& inRect, const vek::gfx::Image& inImage, bool inMultiView) override {
    calls.push_back("Shadow " + Str(inRect) + " " + Id(inImage) + (inMultiView ? " mv" : ""));
  }
  void DrawSliderFront(const vek::Rect& inRect, const vek::Rect& inThumb, const vek::gfx::Image& inTrack,
                       const vek::gfx::Image& inThumbImage, bool inBarStyle) override {
    calls.push_back("SliderFront " + Str(inRect) + " " + Str(inThumb) + " " + Id(inTrack) + " " + Id(inThumbImage) +
                    (inBarStyle ? " bar" : ""));
  }
  void DrawSliderBack(const vek::Rect& inRect, const vek::Rect& inThumb, const vek::gfx::Image& inTrack,
                      const vek::gfx::Image& inThumbImage, bool inBarStyle) override {
    calls.push_back("SliderBack " + Str(inRect) + " " + Str(inThumb) + " " + Id(inTrack) + " " + Id(inThumbImage) +
                    (inBarStyle ? " bar" : ""));
  }

  std::vector<std::string> calls;

private:
  std::string Id(const vek::gfx::Image& inImage) {
    const int id = mDevice->IdOf(&inImage);
    return id < 0 ? "-" : std::to_string(id);
  }
  static std::string Flags(bool inMultiView, bool inShifted) {
    return std::string(inMultiView ? " mv" : "") + (inShifted ? " shift" : "");
  }

  SceneTestDevice* mDevice;
  vek::Rect mClip;
};

class RecordingFont : public lumora::GfxFont {
public:
  explicit RecordingFont(std::vector<std::string>* inLog = nullptr) : mLog(inLog) {}
  void AddRef() override { ++uses; }
  void Release() override { --uses; }
  int GetTextWidth(const vek::MBString&) override { return 0; }
  void DrawText(lumora::Gfx3D*, const std::vector<vek::MBString>& inLines, const vek::gfx::IntRect& inRect,
                int inAlign, const vek::Colour* inColour) override {
    if (!mLog) return;
    std::string text = "Text " + Str(vek::Rect{inRect.left, inRect.top, inRect.right, inRect.bottom});
    for (const vek::MBString& line : inLines) text += " '" + line.ToUTF8() + "'";
    text += " align " + std::to_string(inAlign);
    if (inColour) text += inColour->ToARGB() == 0xFFFFFFFFu ? " white" : " other";
    mLog->push_back(text);
  }
  void DrawTextLines(lumora::Gfx3D*, const vek::MBString&, int, int, const vek::Colour*) override {}
  void MeasureText(const std::vector<vek::MBString>&, int*, int*, int, bool*) override {}

  int uses = 0;

private:
  std::vector<std::string>* mLog;
};

class TestTask : public lumora::RenderTaskBase, public lumora::SrcDepthRenderTask {
public:
  explicit TestTask(vek::gfx::IntRect inBounds = {0, 0, 200, 100}) { mSourceBounds = inBounds; }
  bool RenderRows(int) override { return true; }
  bool RenderView(int, int, double) override { return true; }
  bool RenderDirect(double) override { return true; }
  bool IsReady() override { return ready; }
  bool SetSource(lumora::GfxSurface*) override { return true; }
  bool SetDepth(lumora::GfxSurface*) override { return true; }
  void SetPixelAspect(double inAspect) { mPixelAspect = inAspect; }

  bool ready = true;
};

class TaskProvider : public vek::gfx::SourceViewProvider, public vek::gfx::SecondaryViewProvider {
public:
  explicit TaskProvider(lumora::RenderTask* inTask) : task(inTask) {}
  lumora::RenderTask* GetViewTask(lumora::Gfx3D*, int, int) override {
    ++asked;
    return task;
  }
  lumora::RenderTask* GetViewTask(lumora::Gfx3D*) override {
    ++asked;
    return task;
  }
  lumora::RenderTask* task;
  int asked = 0;
};

}  // namespace scenetest
