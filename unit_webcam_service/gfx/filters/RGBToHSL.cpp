#include "unit_webcam_service/gfx/filters/RGBToHSL.h"

namespace vek::gfx {

// The mix of single and double precision below is deliberate: the bytes it gives are the ones
// stored colour settings were tuned against.
void RGBToHSL(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t& outHue, uint8_t& outSaturation,
              uint8_t& outLightness) {
  const float r = float(inR) / 255.0f, g = float(inG) / 255.0f, b = float(inB) / 255.0f;
  float max = r;
  if (g > max) max = g;
  if (b > max) max = b;
  float min = r;
  if (g < min) min = g;
  if (b < min) min = b;
  const float lightness = (max + min) / 2.0f;
  const float diff = max - min;
  float hue = 0.0f, saturation = 0.0f;
  if (diff != 0.0f) {
    if (lightness < 0.5f) saturation = diff / (max + min);
    else saturation = float(double(diff) / (2.0 - double(max) - double(min)));
    if (r == max) hue = float(double((g - b) / diff) / 6.0);
    else if (g == max) hue = float(double((b - r) / diff) / 6.0 + 1.0 / 3.0);
    else hue = float(double((r - g) / diff) / 6.0 + 2.0 / 3.0);
    if (hue < 0.0f) hue += 1.0f;
    if (hue > 1.0f) hue -= 1.0f;
  }
  outHue = uint8_t(int32_t(hue * 255.0f));
  outSaturation = uint8_t(int32_t(saturation * 255.0f));
  outLightness = uint8_t(int32_t(lightness * 255.0f));
}

}  // namespace vek::gfx
