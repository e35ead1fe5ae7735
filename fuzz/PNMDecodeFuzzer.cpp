// Any bytes as a binary portable pixmap.
#include "unit_webcam_service/io/PNMFile.h"

#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 20) return 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  const vek::gfx::Image image = vek::gfx::DecodePNM(bytes);
  if (!image.IsValid()) return 0;
  // Every pixel came from the input.
  if (image.GetFormat() != vek::gfx::PixelFormat_RGB || uint64_t(image.GetWidth()) * image.GetHeight() * 3 > inSize)
    __builtin_trap();
  return 0;
}
