// What a source-view node asks for the render task that it shows.
#pragma once

namespace lumora {
class Gfx3D;
class RenderTask;
}  // namespace lumora

namespace vek::gfx {

class SourceViewProvider {
public:
  virtual ~SourceViewProvider() = default;
  // The provider's task for the device, or null; inX and inY are the caller's, passed through.
  virtual lumora::RenderTask* GetViewTask(lumora::Gfx3D* inDevice, int inX, int inY) = 0;
};

}  // namespace vek::gfx
