#include "unit_webcam_service/render/LerpRows.h"

#include "vek/PixelFormat.h"

#include <cstdlib>
#include <cstring>

namespace vek::gfx {

void LerpRowRGB565(const uint16_t* inUpper, const uint16_t* inLower, uint16_t* inOut, int inCount, int inWeight) {
  const uint32_t w = uint32_t(inWeight) * 256u, rest = 0x10000u - w;
  for (int i = 0; i < inCount; ++i) {
    const uint32_t a = inUpper[i], b = inLower[i];
    const uint32_t blue = ((a & 0x1F) * rest + (b & 0x1F) * w) >> 16;
    const uint32_t green = (((a >> 5) & 0x3F) * rest + ((b >> 5) & 0x3F) * w) >> 16;
    const uint32_t red = ((a >> 11) * rest + (b >> 11) * w) >> 16;
    inOut[i] = uint16_t((red << 11) | (green << 5) | blue);
  }
}

uint8_t* LerpRows(int32_t inFormat, const uint8_t* inUpper, const uint8_t* inLower, uint8_t* inOut, int inCount,
                  int inWeight) {
  if (inCount <= 0) return inOut;
  if (inFormat == PixelFormat_RGB565) {
    // The rows may sit at odd addresses; blend through aligned copies of one pixel each.
    for (int i = 0; i < inCount; ++i) {
      uint16_t a, b, out;
      std::memcpy(&a, inUpper + 2 * i, 2);
      std::memcpy(&b, inLower + 2 * i, 2);
      LerpRowRGB565(&a, &b, &out, 1, inWeight);
      std::memcpy(inOut + 2 * i, &out, 2);
    }
  } else if (inFormat == PixelFormat_RGB) {
    const unsigned w = unsigned(inWeight), rest = 256u - w;
    for (int i = 0; i < 3 * inCount; ++i) inOut[i] = uint8_t((inUpper[i] * rest + inLower[i] * w) >> 8);
  } else {
    std::memmove(inOut, inUpper, size_t(inCount) * size_t(std::abs(GetBytesPerPixel(inFormat))));
  }
  return inOut;
}

}  // namespace vek::gfx
