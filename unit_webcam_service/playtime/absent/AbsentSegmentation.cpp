// The segmentation family is not built yet: no superpixel graph can be made, statistics are not
// computed (the record is left as it is) and every debug-view name means none.
#include "unit_webcam_service/playtime/core/MatteServices.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"

namespace vek::gfx {

SLICSegmentation* CreateSLICSegmentation(int, int) { return nullptr; }

SegmentGraph* CreateSegmentGraph(SLICSegmentation* inSegmentation, bool) {
  delete inSegmentation;
  return nullptr;
}

void CalcGreyStats(const Image&, GreyStats&, int, int) {}

int ParseBgDebug(const std::string&) { return 0; }

}  // namespace vek::gfx
