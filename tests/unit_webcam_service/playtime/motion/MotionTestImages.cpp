#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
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

Image MakeFloatImage(int inWidth, int inHeight, const std::function<float(int, int)>& inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), gfx::PixelFormat_Float32);
  for (int y = 0; y < inHeight; ++y) {
    float* row = reinterpret_cast<float*>(image.GetWritableRow(y));
    for (int x = 0; x < inWidth; ++x) row[x] = inValue(x, y);
  }
  return image;
}

Image SmoothTexture(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed) {
  constexpr int kCell = 4;
  const int channels = inFormat == gfx::PixelFormat_RGB ? 3 : 1;
  const int latticeW = inWidth / kCell + 2, latticeH = inHeight / kCell + 2;
  std::mt19937 random(inSeed);
  std::vector<double> lattice(size_t(latticeW) * size_t(latticeH) * size_t(channels));
  for (double& value : lattice) value = double(random() % 255);
  return MakeImage(inWidth, inHeight, inFormat, [&](int x, int y, int c) {
    const int cx = x / kCell, cy = y / kCell;
    const double fx = double(x % kCell) / kCell, fy = double(y % kCell) / kCell;
    auto at = [&](int lx, int ly) {
      return lattice[(size_t(ly) * size_t(latticeW) + size_t(lx)) * size_t(channels) + size_t(c)];
    };
    const double top = at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx;
    const double bottom = at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx;
    return uint8_t(std::min(254.0, top * (1 - fy) + bottom * fy));
  });
}

Image Displaced(const Image& inImage, int inDx, int inDy) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  return MakeImage(width, height, inImage.GetFormat(), [&](int u, int v, int c) {
    const int x = std::clamp(u - inDx, 0, width - 1), y = std::clamp(v - inDy, 0, height - 1);
    return inImage.GetRow(y)[x * inImage.GetBytesPerPixel() + c];
  });
}

Image RandomBytes(int inWidth, int inHeight, int32_t inFormat, uint32_t inSeed, bool inWithUnusable) {
  std::mt19937 random(inSeed);
  return MakeImage(inWidth, inHeight, inFormat, [&](int, int, int) {
    const uint32_t value = random();
    if (inWithUnusable && (value >> 24) % 16 == 0) return uint8_t(255);
    return uint8_t(value % 255);
  });
}

double BlockDeviation(const Image& inImage, int inX, int inY, int inWidth, int inHeight) {
  const int bytes = inImage.GetBytesPerPixel();
  double sum = 0, squares = 0;
  for (int y = inY; y < inY + inHeight; ++y)
    for (int x = inX; x < inX + inWidth; ++x) {
      double grey = 0;
      for (int c = 0; c < bytes; ++c) grey += inImage.GetRow(y)[x * bytes + c];
      grey /= bytes;
      sum += grey;
      squares += grey * grey;
    }
  const double n = double(inWidth) * inHeight;
  return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

}  // namespace vek::testing
