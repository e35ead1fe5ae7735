// The optional second source of a source-view node (the node counts as 3D while it has one).
#pragma once

namespace lumora {
class Gfx3D;
class RenderTask;
}  // namespace lumora

namespace vek::gfx {

class SecondaryViewProvider {
public:
  virtual ~SecondaryViewProvider() = default;
  virtual lumora::RenderTask* GetViewTask(lumora::Gfx3D* inDevice) = 0;
};

}  // namespace vek::gfx
