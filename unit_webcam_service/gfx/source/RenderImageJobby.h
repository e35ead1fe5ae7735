// The job of one render: the target rows between the layers' top and bottom cut into bands, each
// band drawn by its own call of RenderRows from its own clones of the layer sources (sources keep
// per-instance row caches, so they are never shared between threads).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"
#include "vek/VirtualCallback.h"

#include <memory>
#include <vector>

namespace vek::gfx {

class RenderImageJobby {
public:
  // Takes the list's layers (the list is left empty) and the keep-going callback. Makes the
  // target's pixels its own once, here, before any band writes; jobs below 1 count as 1.
  RenderImageJobby(Image& ioTarget, RenderLayerList& ioList, int inJobs,
                   std::unique_ptr<VirtualCallback<bool>> inKeepGoing);

  // Draws band inJob (0 .. jobs - 1). The keep-going callback, shared by all bands, is asked after
  // every row; false ends this band.
  void RenderRows(int inJob);

private:
  int32_t mFirstRow = 0;
  int32_t mEndRow = 0;
  int32_t mJobs = 1;
  std::vector<RenderLayerList> mLists;  // one per band
  Image& mTarget;
  std::unique_ptr<VirtualCallback<bool>> mKeepGoing;
  std::vector<std::unique_ptr<VirtualRowTransform>> mTransforms;  // per layer; none where copied
  std::vector<bool> mDrawable;  // per layer: false when its rows cannot reach the target's format
  uint8_t* mPixels = nullptr;   // the target's first writable pixel, taken once
};

}  // namespace vek::gfx
