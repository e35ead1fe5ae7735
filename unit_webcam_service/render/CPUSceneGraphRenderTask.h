// Draws a scene graph into the device's current target: backgrounds and text first, then the
// under layer of images (shadows, slider tracks), then the images, each pass over the whole tree,
// so every image lies over every background and text. The GUI renderer does the pixel work and the
// per-view shift; the task decides what is drawn, where and under which clip.
#pragma once

#include "unit_webcam_service/render/RenderTask.h"

#include "vek/Colour.h"

namespace vek::gfx {
class SceneGraph;
}

namespace lumora {

class CPU3D;

class CPUSceneGraphRenderTask : public RenderTaskBase, public SceneGraphRenderTask {
public:
  // Neither the device nor the scene is owned; both must outlive the task.
  CPUSceneGraphRenderTask(CPU3D* inDevice, vek::gfx::SceneGraph* inScene);

  // A plain picture (view 0 of 1, fonts without interleaving); a non-zero row limit draws nothing.
  bool RenderRows(int inRowLimit) override;
  bool RenderView(int inView, int inViewCount, double inAmount) override;
  // The middle of three views: no shift.
  bool RenderDirect(double inAmount) override;
  bool IsReady() override { return false; }
  const char* GetModeName() const override { return "Normal"; }

  // The colour of all scene text, made once for the process.
  static const vek::Colour& GetTextColour();

private:
  bool RenderFrame(int inView, int inViewCount);
  void DrawNode(const vek::gfx::SceneGraph* inNode, int inPass);

  CPU3D* mDevice;
  vek::gfx::SceneGraph* mScene;
};

}  // namespace lumora
