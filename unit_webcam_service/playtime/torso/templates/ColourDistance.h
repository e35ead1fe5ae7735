// The colour-aware distance walk of the torso templates' edge spreading.
#pragma once

#include <cstdint>

namespace vek::gfx {

// Walks inCount steps of inStep pixels (±1 or ±1 row; the mask has 1 byte and the pixels 3 bytes per
// pixel, rows without gaps) from the start, lowering the mask towards a value that starts at
// inStartValue and grows with the colour difference to the start pixel (with inUseColour).
void PropagateColourDistance(uint8_t* ioMask, const uint8_t* inPixels, int inStartValue, int inCount, int inStep,
                             bool inUseColour);

}  // namespace vek::gfx
