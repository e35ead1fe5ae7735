#include "tests/unit_webcam_service/playtime/core/NeighbourhoodTestImages.h"

#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace vek::testing {

gfx::Image LoadPhoto(const std::filesystem::path& inPath, int32_t inFormat) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return gfx::Image();
  return gfx::DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), inFormat);
}

gfx::Image NoiseImage(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed, int inLevels) {
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  const int bytes = inFormat == gfx::PixelFormat_RGB ? 3 : 1;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * bytes; ++x) {
      const uint32_t v = random() & 255;
      row[x] = inLevels > 0 ? uint8_t((v % uint32_t(inLevels)) * (255 / (inLevels > 1 ? inLevels - 1 : 1))) : uint8_t(v);
    }
  }
  return image;
}

}  // namespace vek::testing
