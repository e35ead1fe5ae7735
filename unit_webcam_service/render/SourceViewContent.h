// The content of a source-view node: the output of another render task shown inside the node's
// rectangle, laid out by a SourceLayout. The providers are referenced twice indirectly so the
// application can swap or clear them without touching the node.
#pragma once

#include <cstdint>

namespace lumora {
class Gfx3D;
class RenderTask;
}  // namespace lumora

namespace vek::gfx {

class SourceLayout;
class SourceViewProvider;
class SecondaryViewProvider;

struct SourceViewContent {
  SourceViewProvider** primary = nullptr;
  SecondaryViewProvider** secondary = nullptr;
  SourceLayout* layout = nullptr;
  // Laid out but not published as the current main task.
  bool hidden = false;
  // When >= 0, forced into the secondary task's depth-strength map (as its offset).
  double secondaryParamA = -1.0;
  // When >= 0, forced as 1 - value into the secondary task's convergence map.
  double secondaryParamB = -1.0;
  lumora::RenderTask* currentMain = nullptr;
  lumora::RenderTask* currentSecondary = nullptr;

  SecondaryViewProvider* GetSecondaryProvider() const { return secondary ? *secondary : nullptr; }
  SourceViewProvider* GetPrimaryProvider() const { return primary ? *primary : nullptr; }

  // Asks the providers for their tasks and lays them out; inX and inY go to the primary provider.
  void Update(lumora::Gfx3D* inDevice, int inX, int inY);
};

}  // namespace vek::gfx
