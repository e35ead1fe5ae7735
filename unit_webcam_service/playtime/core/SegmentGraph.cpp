#include "unit_webcam_service/playtime/core/SegmentGraph.h"

#include <atomic>

namespace vek::gfx {

namespace {
std::atomic<SegmentGraphFactory> gFactory{nullptr};
}  // namespace

void SetSegmentGraphFactory(SegmentGraphFactory inFactory) { gFactory.store(inFactory); }

SegmentGraph* MakeSegmentGraph(int inWidth, int inHeight, Weighter* inFilter, Weighter* inCut) {
  const SegmentGraphFactory factory = gFactory.load();
  return factory ? factory(inWidth, inHeight, inFilter, inCut) : nullptr;
}

}  // namespace vek::gfx
