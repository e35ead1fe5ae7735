#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"

#include "unit_webcam_service/io/PNGFile.h"

#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::testing {

using gfx::Image;
using gfx::PixelFormat_RGB;
using gfx::PixelFormat_UInt8;

Image Photo(const std::filesystem::path& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return gfx::DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
}

Image GreyRendering(const Image& inColour) {
  return MakeImage(int(inColour.GetWidth()), int(inColour.GetHeight()), PixelFormat_UInt8, [&](int x, int y, int) {
    const uint8_t* p = inColour.GetRow(y) + 3 * x;
    return uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
  });
}

Image PhotoCrop(const std::filesystem::path& inPath, int inX, int inY, int inWidth, int inHeight) {
  const Image rgb = Photo(inPath);
  if (!rgb.IsValid() || int(rgb.GetWidth()) < inX + inWidth || int(rgb.GetHeight()) < inY + inHeight) return Image();
  return MakeImage(inWidth, inHeight, PixelFormat_RGB,
                   [&](int x, int y, int c) { return rgb.GetRow(y + inY)[3 * (x + inX) + c]; });
}

Image DiscMatte(int inWidth, int inHeight) {
  const double cx = inWidth / 2.0, cy = inHeight / 2.0, radius = std::min(inWidth, inHeight) / 3.0;
  return MakeImage(inWidth, inHeight, PixelFormat_UInt8, [&](int x, int y, int) {
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
    return uint8_t(std::clamp(128.0 - d * 40.0, 0.0, 255.0));
  });
}

Image RampMatte(int inWidth, int inHeight) {
  return MakeImage(inWidth, inHeight, PixelFormat_UInt8,
                   [&](int x, int, int) { return uint8_t(inWidth > 1 ? x * 255 / (inWidth - 1) : 0); });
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

Image FlatImage(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  return MakeImage(inWidth, inHeight, inFormat, [inValue](int, int, int) { return inValue; });
}

Image Copy(const Image& inImage) {
  return Image(inImage, Rect{0, 0, int(inImage.GetWidth()), int(inImage.GetHeight())}, true);
}

Image Crop(const Image& inImage, int inX0, int inY0, int inX1, int inY1) {
  return Image(inImage, Rect{inX0, inY0, inX1, inY1}, true);
}

Difference Compare(const Image& inA, const Image& inB) {
  Difference d;
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    for (int x = 0; x < int(inA.GetWidth()); ++x) {
      const int diff = std::abs(int(inA.GetRow(y)[x]) - int(inB.GetRow(y)[x]));
      d.mLargest = std::max(d.mLargest, diff);
      d.mPixels += diff != 0;
    }
  return d;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return false;
  const size_t bytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), bytes) != 0) return false;
  return true;
}

}  // namespace vek::testing
