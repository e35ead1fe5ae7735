#include "unit_webcam_service/playtime/torso/models/HistogramLimit.h"

#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"

#include <algorithm>

namespace vek::gfx {

namespace {

void Halve(TorsoHistogram& ioHistogram) {
  int32_t* counts = ioHistogram.GetCounts();
  int64_t total = 0;
  for (int i = 0; i < ioHistogram.GetSize(); ++i) {
    counts[i] /= 2;
    total += counts[i];
  }
  ioHistogram.SetTotal(int32_t(total));
}

}  // namespace

void KeepHistogramsInRange(TorsoHistogram& ioForeground, TorsoHistogram& ioBackground, int64_t inAdding,
                           int32_t inLimit) {
  for (;;) {
    const int64_t largest = std::max(ioForeground.GetTotal(), ioBackground.GetTotal());
    if (largest == 0 || largest + inAdding <= inLimit) return;
    Halve(ioForeground);
    Halve(ioBackground);
  }
}

}  // namespace vek::gfx
