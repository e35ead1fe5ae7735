// One 8-bit RGB colour as 8-bit hue, saturation and lightness.
#pragma once

#include <cstdint>

namespace vek::gfx {

// Hue 0..255 for one turn from red, saturation and lightness scaled to 0..255, each truncated.
void RGBToHSL(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t& outHue, uint8_t& outSaturation,
              uint8_t& outLightness);

}  // namespace vek::gfx
