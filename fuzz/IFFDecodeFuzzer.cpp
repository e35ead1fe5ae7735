// Any bytes as a tiled IFF file, read for its colour and for its depth picture.
#include "unit_webcam_service/io/IFFFile.h"

#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader traces every chunk; the trace is not what is tested here.
  setenv("VEK_DEBUG_OUTPUT", "/dev/null", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 18) return 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  for (bool depth : {false, true}) {
    const vek::gfx::Image image = vek::gfx::DecodeIFF(bytes, depth);
    if (image.IsValid() && depth != (image.GetFormat() == vek::gfx::PixelFormat_Float32)) __builtin_trap();
  }
  return 0;
}
