#include "unit_webcam_service/gfx/source/RenderLayerList.h"

#include <algorithm>

namespace vek::gfx {

void RenderLayerList::CloneInto(RenderLayerList& ioOther) const {
  if (&ioOther == this) return;
  ioOther.mLayers.clear();
  ioOther.mLayers.reserve(mLayers.size());
  for (const RenderLayer& layer : mLayers)
    ioOther.mLayers.push_back({layer.mSource ? layer.mSource->Clone() : nullptr, layer.mX, layer.mY, layer.mMode});
}

int RenderLayerList::GetBottom() const {
  int bottom = 0;
  bool first = true;
  for (const RenderLayer& layer : mLayers) {
    const int end = layer.mY + (layer.mSource ? layer.mSource->GetHeight() : 0);
    bottom = first ? end : std::max(bottom, end);
    first = false;
  }
  return bottom;
}

}  // namespace vek::gfx
