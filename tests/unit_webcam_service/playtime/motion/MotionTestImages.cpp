#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/Rect.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace vek::testing {

using gfx::Image;

Image LoadPhoto(std::string_view inName, int32_t inFormat) {
  const auto path = FindTestData(inName);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return gfx::DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), inFormat);
}

Image MakeImage(int inWidth, int inHeight, int32_t inFormat, const std::function<uint8_t(int, int, int)>& inByte) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = image.GetBytesPerPixel();
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < bytes; ++c) row[x * bytes + c] = inByte(x, y, c);
  }
  return image;
}

Image Copy(const Image& inImage) {
  return Image(inImage, Rect{0, 0, int(inImage.GetWidth()), int(inImage.GetHeight())}, true);
}

float FloatAt(const Image& inImage, int inX, int inY, int inChannel, int inChannels) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY))[inX * inChannels + inChannel];
}

}  // namespace vek::testing
