#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx::testing {

Image MakeRGB(int inWidth, int inHeight, uint8_t inR, uint8_t inG, uint8_t inB) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) SetPixel(image, x, y, inR, inG, inB);
  return image;
}

void SetPixel(Image& ioImage, int inX, int inY, uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) {
  const int bytes = ioImage.GetBytesPerPixel();
  uint8_t* p = ioImage.GetWritableRow(inY) + bytes * inX;
  p[0] = inR;
  p[1] = inG;
  p[2] = inB;
  if (bytes == 4) p[3] = inA;
}

Image LoadPhotoRGB(std::string_view inName, int inWidth, int inHeight) {
  const auto path = vek::testing::FindTestData(inName);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image rgb = DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), PixelFormat_RGB);
  if (!rgb.IsValid()) return Image();
  const int width = std::min<int>(inWidth, int(rgb.GetWidth())), height = std::min<int>(inHeight, int(rgb.GetHeight()));
  Image out(uint32_t(width), uint32_t(height), PixelFormat_RGB);
  for (int y = 0; y < height; ++y) std::copy_n(rgb.GetRow(y), 3 * width, out.GetWritableRow(y));
  return out;
}

TorsoFace MakeTorsoFace(double inX, double inY, double inWidth, double inHeight) {
  TorsoFace face;
  face.mCentreX = inX;
  face.mCentreY = inY;
  face.mWidth = inWidth;
  face.mHeight = inHeight;
  face.mX0 = int32_t(inX - inWidth / 2);
  face.mY0 = int32_t(inY - inHeight / 2);
  face.mX1 = face.mX0 + int32_t(inWidth);
  face.mY1 = face.mY0 + int32_t(inHeight);
  return face;
}

}  // namespace vek::gfx::testing
