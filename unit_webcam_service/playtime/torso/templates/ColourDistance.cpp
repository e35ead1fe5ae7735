#include "unit_webcam_service/playtime/torso/templates/ColourDistance.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace vek::gfx {

void PropagateColourDistance(uint8_t* ioMask, const uint8_t* inPixels, int inStartValue, int inCount, int inStep,
                             bool inUseColour) {
  if (inCount <= 0) return;
  if (!inUseColour) {
    ioMask[0] = uint8_t(std::min(int(ioMask[0]), inStartValue));
    return;
  }
  const uint8_t* reference = inPixels;
  const ptrdiff_t step = inStep;
  int value = inStartValue;
  for (int i = 0; i < inCount && value < 255; ++i) {
    const ptrdiff_t at = ptrdiff_t(i) * step;
    ioMask[at] = uint8_t(std::min(int(ioMask[at]), value));
    // The last position has no further pixel to step onto.
    if (i + 1 == inCount) break;
    const uint8_t* next = inPixels + (at + step) * 3;
    const int sad = std::abs(int(next[0]) - int(reference[0])) + std::abs(int(next[1]) - int(reference[1])) +
                    std::abs(int(next[2]) - int(reference[2]));
    value += std::max(1, sad - 5);
  }
}

}  // namespace vek::gfx
