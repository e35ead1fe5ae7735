// The side interface of sources that carry a 3D model a device can render, and the one that
// carries none.
#pragma once

namespace lumora {

class Gfx3D;
class RenderTask;

class ModelSource {
public:
  virtual ~ModelSource() = default;
  // The render task of the source's model for the device, or null; the source keeps it.
  virtual RenderTask* GetRenderTask(Gfx3D* inDevice) = 0;
};

class DummyModelSource : public ModelSource {
public:
  RenderTask* GetRenderTask(Gfx3D*) override { return nullptr; }
};

}  // namespace lumora
