// Any bytes as a cascade block of the second face detector: the reader either refuses them or
// gives cascades whose parents come first and whose features lie inside the window, which then
// evaluate without reading outside an integral image of the window's size.
#include "unit_webcam_service/playtime/torso/faces/HaarCascade.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace vek::gfx::fdetector2;
  int32_t window[2] = {0, 0};
  std::vector<HaarCascade> cascades;
  std::vector<uint8_t> table(kCascadeColourTableSize);
  if (!ReadCascades(inData, inSize, window, cascades, table.data())) return 0;
  if (window[0] < 1 || window[0] > kLargestWindow || window[1] < 1 || window[1] > kLargestWindow) __builtin_trap();
  const int32_t stride = window[0] + 1;
  const std::vector<uint32_t> integral(size_t(stride) * size_t(window[1] + 1), 7);
  for (size_t c = 0; c < cascades.size(); ++c) {
    if (cascades[c].mParent >= int32_t(c) || cascades[c].mParent < -1) __builtin_trap();
    for (HaarFeature& f : cascades[c].mFeatures) {
      f.BindToStride(stride);
      const int32_t value = f.Evaluate(integral.data(), integral.data(), 0);
      if (value < 0 || value > 255) __builtin_trap();
    }
  }
  return 0;
}
