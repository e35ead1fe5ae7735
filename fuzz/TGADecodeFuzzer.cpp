// Any bytes as a TGA picture, read as it is and converted to a requested type; whatever decodes
// must have the size the header claims.
#include "unit_webcam_service/io/TGAFile.h"

#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 16) return 0;
  const int requests[] = {0, vek::gfx::PixelFormat_RGBA, vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_UInt8,
                          vek::gfx::PixelFormat_YUV};
  const uint8_t choice = inSize > 0 ? inData[inSize - 1] : 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  const vek::gfx::Image image = vek::gfx::DecodeTGA(bytes, requests[choice % 5]);
  if (!image.IsValid()) return 0;
  if (inSize < 18 || image.GetWidth() != uint32_t(inData[12] | inData[13] << 8) ||
      image.GetHeight() != uint32_t(inData[14] | inData[15] << 8))
    __builtin_trap();
  return 0;
}
