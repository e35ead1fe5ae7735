// Any bytes as a Windows bitmap, decoded under each pixel-type request; what decodes is written
// again and must read back to the same pixels.
#include "unit_webcam_service/io/BMPFile.h"

#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 20) return 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  // Run-length codes may fill any picture within the limit; huge ones only cost time here.
  {
    vek::gfx::BMPStream stream(&bytes);
    vek::gfx::BMPHeader header;
    if (stream.ReadHeader(header) && uint64_t(header.mWidth) * uint64_t(header.mHeight) > (1u << 22)) return 0;
  }
  const int requests[] = {0, vek::gfx::PixelFormat_RGBA, vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_UInt8,
                          vek::gfx::PixelFormat_BGR};
  const uint8_t choice = inSize > 0 ? inData[inSize - 1] : 0;
  const vek::gfx::Image image = vek::gfx::DecodeBMP(bytes, requests[choice % 5]);
  if (!image.IsValid()) return 0;
  vek::ByteBuffer again;
  if (!vek::gfx::EncodeBMP(again, image)) __builtin_trap();
  const vek::gfx::Image back = vek::gfx::DecodeBMP(again, image.GetFormat());
  if (!back.IsValid() || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) __builtin_trap();
  const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetBytesPerPixel());
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    if (std::memcmp(back.GetRow(int(y)), image.GetRow(int(y)), rowBytes) != 0) __builtin_trap();
  return 0;
}
