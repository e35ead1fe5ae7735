// The layers of one render: sources placed on a target, drawn in list order (a later layer lies
// over an earlier one).
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// How a layer meets the target. Blending needs a source format with alpha; otherwise, and for any
// other value, the layer is copied.
enum RenderMode : int32_t {
  RenderMode_Copy = 0,
  RenderMode_Blend = 1,               // straight alpha
  RenderMode_BlendPremultiplied = 2,
};

struct RenderLayer {
  ImageSourcePtr mSource;
  int32_t mX = 0;  // target column of the source's first column; may be negative
  int32_t mY = 0;  // target row of the source's first row; may be negative
  int32_t mMode = RenderMode_Copy;
};

class RenderLayerList {
public:
  RenderLayerList() = default;
  RenderLayerList(RenderLayerList&&) = default;
  RenderLayerList& operator=(RenderLayerList&&) = default;
  RenderLayerList(const RenderLayerList&) = delete;
  RenderLayerList& operator=(const RenderLayerList&) = delete;

  void Append(RenderLayer inLayer) { mLayers.push_back(std::move(inLayer)); }
  // Makes ioOther an independent copy: same places and modes, each source replaced by its clone.
  void CloneInto(RenderLayerList& ioOther) const;
  // The largest y + source height over the layers; 0 for an empty list.
  int GetBottom() const;
  int32_t GetCount() const { return int32_t(mLayers.size()); }
  RenderLayer& operator[](int inIndex) { return mLayers[size_t(inIndex)]; }
  const RenderLayer& operator[](int inIndex) const { return mLayers[size_t(inIndex)]; }
  void Clear() { mLayers.clear(); }

private:
  std::vector<RenderLayer> mLayers;
};

}  // namespace vek::gfx
