// The superpixel family is not built yet: no segmentation or graph can be made.
#include "unit_webcam_service/playtime/matte/SegmentGraph.h"

namespace vek::gfx {

SLICSegmentation* CreateSLICSegmentation(int, int) { return nullptr; }

SegmentGraph* CreateSegmentGraph(SLICSegmentation* inSegmentation, bool) {
  delete inSegmentation;
  return nullptr;
}

}  // namespace vek::gfx
