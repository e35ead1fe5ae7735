#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"

#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::testing {

namespace {

uint32_t Next(uint32_t& ioState) {
  ioState = ioState * 1664525u + 1013904223u;
  return ioState >> 8;
}

}  // namespace

std::optional<gfx::Image> LoadGuide(std::string_view inRelative, int inWidth, int inHeight, int32_t inFormat) {
  const auto path = FindTestData(inRelative);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gfx::Image rgb = gfx::DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), gfx::PixelFormat_RGB);
  if (!rgb.IsValid()) return std::nullopt;
  rgb.Resize(inWidth, inHeight, 1);
  if (inFormat == gfx::PixelFormat_RGB) return rgb;
  gfx::Image out(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    const uint8_t* s = rgb.GetRow(y);
    uint8_t* d = out.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      d[4 * x] = s[3 * x + 2];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x];
      d[4 * x + 3] = 255;
    }
  }
  return out;
}

gfx::Image MakeMatte(int inWidth, int inHeight, uint32_t inSeed) {
  gfx::Image matte(uint32_t(inWidth), uint32_t(inHeight), gfx::PixelFormat_UInt8);
  uint32_t state = inSeed;
  const double cx = inWidth * 0.45, cy = inHeight * 0.55, rx = inWidth * 0.3, ry = inHeight * 0.35;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double r = dx * dx + dy * dy;
      int value = r < 1.0 ? 255 : 0;
      if (r > 0.8 && r < 1.25) value = int(Next(state) % 256);
      if (Next(state) % 97 == 0) value = 255 - value;
      row[x] = uint8_t(value);
    }
  }
  return matte;
}

gfx::Image RandomImage(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed) {
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  uint32_t state = inSeed;
  const size_t bytes = size_t(inWidth) * size_t(image.GetBytesPerPixel());
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(Next(state));
  }
  return image;
}

bool SamePixels(const gfx::Image& inA, const gfx::Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() || inA.GetFormat() != inB.GetFormat())
    return false;
  const size_t bytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), bytes) != 0) return false;
  return true;
}

}  // namespace vek::testing
