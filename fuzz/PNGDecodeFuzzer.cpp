// Any bytes as a PNG file, decoded under a pixel-type request; what decodes is encoded again and
// must decode to the same pixels.
#include "unit_webcam_service/io/PNGFile.h"

#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 20) return 0;
  // The header chunk comes first; huge pictures are valid but only cost time and memory here.
  if (inSize >= 24) {
    const uint64_t width = uint64_t(inData[16]) << 24 | inData[17] << 16 | inData[18] << 8 | inData[19];
    const uint64_t height = uint64_t(inData[20]) << 24 | inData[21] << 16 | inData[22] << 8 | inData[23];
    if (width * height > (1u << 20)) return 0;
  }
  const int requests[] = {0,
                          vek::gfx::PixelFormat_RGBA,
                          vek::gfx::PixelFormat_RGB,
                          vek::gfx::PixelFormat_UInt8,
                          vek::gfx::PixelFormat_BGRA,
                          vek::gfx::PixelFormat_BGR,
                          vek::gfx::PixelFormat_RGBA16,
                          vek::gfx::PixelFormat_RGB16,
                          vek::gfx::PixelFormat_BGRA16,
                          vek::gfx::PixelFormat_BGR16,
                          vek::gfx::PixelFormat_GreyAlpah8,
                          vek::gfx::PixelFormat_Float32};
  const uint8_t choice = inSize > 0 ? inData[inSize - 1] : 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  const vek::gfx::Image image = vek::gfx::DecodePNG(bytes, requests[choice % 12]);
  if (!image.IsValid()) return 0;
  vek::ByteBuffer again;
  if (!vek::gfx::EncodePNG(again, image)) __builtin_trap();
  const int type = image.GetFormat() == vek::gfx::PixelFormat_UInt16 ? 0 : image.GetFormat();
  const vek::gfx::Image back = vek::gfx::DecodePNG(again, type);
  if (!back.IsValid() || back.GetFormat() != image.GetFormat() || back.GetWidth() != image.GetWidth()) __builtin_trap();
  const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetBytesPerPixel());
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    if (std::memcmp(back.GetRow(int(y)), image.GetRow(int(y)), rowBytes) != 0) __builtin_trap();
  return 0;
}
