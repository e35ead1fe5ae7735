#include "unit_webcam_service/gfx/draw/AlphaMask.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

Image MaskOf(std::vector<uint8_t> inBytes, uint32_t inWidth) {
  Image mask(inWidth, uint32_t(inBytes.size() / inWidth), PixelFormat_Alpha8);
  std::memcpy(mask.GetWritablePixels(), inBytes.data(), inBytes.size());
  return mask;
}

template <class T>
Image Target(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, T inValue) {
  Image image(inWidth, inHeight, inFormat);
  T* p = reinterpret_cast<T*>(image.GetWritablePixels());
  for (size_t i = 0; i < size_t(image.GetStride()) * inHeight / sizeof(T); ++i) p[i] = inValue;
  return image;
}

template <class T>
std::vector<T> Values(const Image& inImage) {
  const T* p = reinterpret_cast<const T*>(inImage.GetPixels());
  return std::vector<T>(p, p + size_t(inImage.GetStride()) * inImage.GetHeight() / sizeof(T));
}

const Rect kOne{0, 0, 1, 1};

TEST(AlphaMask, GeometryIsCheckedAgainstTheTarget) {
  const Image mask = MaskOf({255, 255, 255, 255}, 2);
  Image target = Target<uint8_t>(4, 4, PixelFormat_UInt8, 0);
  const Colour white(1, 1, 1);
  EXPECT_TRUE(DrawAlphaMask(mask, Rect{0, 0, 2, 2}, target, 2, 2, white));  // ends at the right edge
  EXPECT_FALSE(DrawAlphaMask(mask, Rect{0, 0, 2, 2}, target, 3, 0, white));
  EXPECT_FALSE(DrawAlphaMask(mask, Rect{0, 0, 2, 2}, target, 0, 3, white));
  EXPECT_FALSE(DrawAlphaMask(mask, Rect{0, 0, 0, 0}, target, -1, 0, white));
  EXPECT_FALSE(DrawAlphaMask(mask, Rect{1, 0, 0, 1}, target, 0, 0, white));
  EXPECT_TRUE(DrawAlphaMask(mask, Rect{0, 0, 0, 2}, target, 4, 0, white));
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(Values<uint8_t>(target), expected);

  // Unsupported targets: true, nothing drawn.
  Image yuy2 = Target<uint8_t>(2, 2, PixelFormat_YUY2, 5);
  EXPECT_TRUE(DrawAlphaMask(mask, Rect{0, 0, 2, 2}, yuy2, 0, 0, white));
  EXPECT_EQ(Values<uint8_t>(yuy2), std::vector<uint8_t>(8, 5));
}

TEST(AlphaMask, MaskPartsOutsideTheMaskImageGiveNoCoverage) {
  const Image mask = MaskOf({255, 255, 255, 255}, 2);
  Image target = Target<uint8_t>(3, 3, PixelFormat_Alpha8, 10);
  EXPECT_TRUE(DrawAlphaMask(mask, Rect{1, 1, 4, 4}, target, 0, 0, Colour(0, 0, 0)));
  EXPECT_EQ(Values<uint8_t>(target), (std::vector<uint8_t>{255, 10, 10, 10, 10, 10, 10, 10, 10}));

  // A mask in another format is converted to coverage first (its alpha).
  Image grey = Target<uint8_t>(1, 1, PixelFormat_BGRA, 128);
  Image bgr = Target<uint8_t>(1, 1, PixelFormat_BGR, 0);
  EXPECT_TRUE(DrawAlphaMask(grey, kOne, bgr, 0, 0, Colour(1, 1, 1)));
  EXPECT_EQ(Values<uint8_t>(bgr), (std::vector<uint8_t>{128, 128, 128}));
}

TEST(AlphaMask, EightAndSixteenBitTargets) {
  const Image zero = MaskOf({0}, 1), full = MaskOf({255}, 1), half = MaskOf({128}, 1);
  const Colour colour(1.0f, 0.5f, 0.0f, 0.25f);  // alpha plays no part

  Image bgra = Target<uint8_t>(1, 1, PixelFormat_BGRA, 100);
  DrawAlphaMask(zero, kOne, bgra, 0, 0, colour);
  EXPECT_EQ(Values<uint8_t>(bgra), (std::vector<uint8_t>{100, 100, 100, 100}));
  DrawAlphaMask(full, kOne, bgra, 0, 0, colour);
  EXPECT_EQ(Values<uint8_t>(bgra), (std::vector<uint8_t>{0, 127, 255, 255}));
  Image rgba = Target<uint8_t>(1, 1, PixelFormat_RGBA, 0);
  DrawAlphaMask(half, kOne, rgba, 0, 0, colour);
  // 128 x 255 / 255 = 128, 128 x 127 / 255 = 63, alpha 128 x 128 / 255 = 64.
  EXPECT_EQ(Values<uint8_t>(rgba), (std::vector<uint8_t>{128, 63, 0, 64}));

  Image bgra16 = Target<uint16_t>(1, 1, PixelFormat_BGRA16, 1000);
  DrawAlphaMask(zero, kOne, bgra16, 0, 0, colour);
  EXPECT_EQ(Values<uint16_t>(bgra16), (std::vector<uint16_t>{1000, 1000, 1000, 1000}));
  DrawAlphaMask(full, kOne, bgra16, 0, 0, colour);
  EXPECT_EQ(Values<uint16_t>(bgra16), (std::vector<uint16_t>{0, 32767, 65535, 65535}));
  Image rgb16 = Target<uint16_t>(1, 1, PixelFormat_RGB16, 0);
  DrawAlphaMask(half, kOne, rgb16, 0, 0, colour);
  EXPECT_EQ(Values<uint16_t>(rgb16), (std::vector<uint16_t>{32896, 16447, 0}));  // 65535 x 128 / 255, 32767 x 128 / 255
  Image rgba16 = Target<uint16_t>(1, 1, PixelFormat_RGBA16, 0);
  DrawAlphaMask(half, kOne, rgba16, 0, 0, colour);
  EXPECT_EQ(Values<uint16_t>(rgba16)[3], 64 * 65535 / 255);

  // Grey targets take red; UInt8 through the high byte of the 16-bit value.
  Image u8 = Target<uint8_t>(2, 1, PixelFormat_UInt8, 9);
  const Image two = MaskOf({255, 255}, 2);
  DrawAlphaMask(two, Rect{0, 0, 1, 1}, u8, 0, 0, Colour(1, 0, 0));
  DrawAlphaMask(two, Rect{0, 0, 1, 1}, u8, 1, 0, Colour(0.5f, 1, 1));
  EXPECT_EQ(Values<uint8_t>(u8), (std::vector<uint8_t>{255, 127}));
  Image u16 = Target<uint16_t>(1, 1, PixelFormat_UInt16, 7);
  DrawAlphaMask(full, kOne, u16, 0, 0, Colour(0.5f, 0, 0));
  EXPECT_EQ(Values<uint16_t>(u16), (std::vector<uint16_t>{32767}));

  // Grey-and-alpha ends opaque even under coverage 0.
  Image ga = Target<uint8_t>(1, 1, PixelFormat_GreyAlpah8, 40);
  DrawAlphaMask(zero, kOne, ga, 0, 0, colour);
  EXPECT_EQ(Values<uint8_t>(ga), (std::vector<uint8_t>{40, 255}));

  // RGB565: colour packed and both sides widened by shifting; red 0xF8 over blue.
  Image rgb565 = Target<uint16_t>(1, 1, PixelFormat_RGB565, 0x001F);
  DrawAlphaMask(half, kOne, rgb565, 0, 0, Colour(1, 0, 0));
  // red 128 x 248 / 255 = 124 -> 15; blue 248 x 127 / 255 = 123 -> 15.
  EXPECT_EQ(Values<uint16_t>(rgb565), (std::vector<uint16_t>{uint16_t((15 << 11) | 15)}));
}

TEST(AlphaMask, FloatTargets) {
  const Image half = MaskOf({128}, 1), zero = MaskOf({0}, 1);
  const double k = 1.0 / 255.0;

  Image rgba = Target<float>(1, 1, PixelFormat_RGBA32f, 0.5f);
  DrawAlphaMask(half, kOne, rgba, 0, 0, Colour(2.0f, -1.0f, 0.25f));
  const auto v = Values<float>(rgba);
  EXPECT_EQ(v[0], float(0.5 * 127 * k + 128 * 2.0 * k));
  EXPECT_EQ(v[1], float(0.5 * 127 * k + 128 * -1.0 * k));
  EXPECT_EQ(v[2], float(0.5 * 127 * k + 128 * 0.25 * k));
  EXPECT_EQ(v[3], float(0.5 * 127 * k + 128.0 * 128 / 65025));

  Image ga = Target<float>(1, 1, PixelFormat_GreyAlpah32f, 0.25f);
  DrawAlphaMask(zero, kOne, ga, 0, 0, Colour(1, 1, 1));
  EXPECT_EQ(Values<float>(ga), (std::vector<float>{0.25f, 1.0f}));

  Image f = Target<float>(1, 1, PixelFormat_Float32, 0.3f);
  DrawAlphaMask(half, kOne, f, 0, 0, Colour(3.0f, 0, 0));
  const float dTerm = 127.0f * 0.3f, cTerm = 128.0f * 3.0f;
  EXPECT_EQ(Values<float>(f)[0], float(double(float(double(dTerm) * k)) + double(cTerm) * k));

  Image d = Target<double>(1, 1, PixelFormat_Double64, 0.3);
  DrawAlphaMask(half, kOne, d, 0, 0, Colour(0.5f, 0, 0));
  EXPECT_EQ(Values<double>(d)[0], 0.3 * 127 * k + 128 * 0.5 * k);
}

}  // namespace
}  // namespace vek::gfx
