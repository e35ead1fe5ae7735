#include "unit_webcam_service/gfx/image/ImageRange.h"

#include "vek/Diagnostics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// A one-row image of the given channel values.
template <typename T>
Image RowImage(int32_t inFormat, const std::vector<T>& inValues) {
  Image image(uint32_t(inValues.size() * sizeof(T) / GetBytesPerPixel(inFormat)), 1, inFormat);
  std::memcpy(image.GetWritablePixels(), inValues.data(), inValues.size() * sizeof(T));
  return image;
}

template <typename T>
std::vector<T> Values(const Image& inImage, size_t inCount) {
  std::vector<T> values(inCount);
  std::memcpy(values.data(), inImage.GetPixels(), inCount * sizeof(T));
  return values;
}

TEST(ImageRange, NormaliseFloatImages) {
  Image image = RowImage<float>(PixelFormat_Float32, {2, 4, 6});
  const ValueRange range = NormaliseImageRange(image, false);
  EXPECT_EQ(range, ValueRange(2, 6));
  EXPECT_EQ(Values<float>(image, 3), (std::vector<float>{0, 0.5f, 1}));

  Image constant = RowImage<float>(PixelFormat_Float32, {3, 3});
  EXPECT_EQ(NormaliseImageRange(constant, false), ValueRange(3, 3));
  EXPECT_EQ(Values<float>(constant, 2), (std::vector<float>{0, 0}));

  // Float colour images skip alpha; doubles are taken as stored.
  Image rgba = RowImage<float>(PixelFormat_RGBA32f, {-1, 0, 1, 9});
  EXPECT_EQ(NormaliseImageRange(rgba, false), ValueRange(-1, 1));
  EXPECT_EQ(Values<float>(rgba, 4), (std::vector<float>{0, 0.5f, 1, 9}));
  Image doubles = RowImage<double>(PixelFormat_Double64, {10, 30});
  EXPECT_EQ(NormaliseImageRange(doubles, false), ValueRange(10, 30));
  EXPECT_EQ(Values<double>(doubles, 2), (std::vector<double>{0, 1}));
}

TEST(ImageRange, IntegerImagesOnlyWithForce) {
  Image rgba = RowImage<uint8_t>(PixelFormat_RGBA, {10, 20, 30, 40});
  const ValueRange empty = NormaliseImageRange(rgba, false);
  EXPECT_EQ(empty, ValueRange(DBL_MAX, -DBL_MAX));
  EXPECT_EQ(Values<uint8_t>(rgba, 4), (std::vector<uint8_t>{10, 20, 30, 40}));

  EXPECT_EQ(NormaliseImageRange(rgba, true), ValueRange(10 / 255.0, 30 / 255.0));
  EXPECT_EQ(Values<uint8_t>(rgba, 4), (std::vector<uint8_t>{0, 127, 255, 40}));

  // Nothing to measure: the empty range, no stretch.
  Image nothing;
  EXPECT_EQ(NormaliseImageRange(nothing, true), ValueRange(DBL_MAX, -DBL_MAX));
}

TEST(ImageRange, RangesOnTheCommonScale) {
  struct Case {
    const char* what;
    Image image;
    ValueRange range;
  } cases[] = {
      {"UInt8", RowImage<uint8_t>(PixelFormat_UInt8, {255, 0}), {0, 255 * 256 / 65535.0}},
      {"Alpha8", RowImage<uint8_t>(PixelFormat_Alpha8, {1, 2}), {256 / 65535.0, 512 / 65535.0}},
      {"BGR", RowImage<uint8_t>(PixelFormat_BGR, {51, 102, 255}), {0.2, 1.0}},
      {"UInt16", RowImage<uint16_t>(PixelFormat_UInt16, {65535, 13107}), {0.2, 1.0}},
      {"BGRA16 skips alpha", RowImage<uint16_t>(PixelFormat_BGRA16, {13107, 13107, 13107, 0}), {0.2, 0.2}},
      {"RGB565", RowImage<uint16_t>(PixelFormat_RGB565, {0xF800}), {0.0, 0xF8 / 255.0}},
      {"RGBA4444 read as 5-6-5", RowImage<uint16_t>(PixelFormat_RGBA4444, {0x8410}), {128 / 255.0, 128 / 255.0}},
  };
  for (Case& c : cases) {
    const ValueRange range = GetImageRange(c.image);
    EXPECT_DOUBLE_EQ(range.first, c.range.first) << c.what;
    EXPECT_DOUBLE_EQ(range.second, c.range.second) << c.what;
  }
  EXPECT_NEAR(GetImageRange(RowImage<uint8_t>(PixelFormat_UInt8, {255})).first, 0.996109, 1e-6);
  EXPECT_EQ(GetImageRange(Image()), ValueRange(DBL_MAX, -DBL_MAX));
}

TEST(ImageRange, ApplyRangePerFormat) {
  // Offset 0.25, scale 2 (values below 0.25 go to 0, above 0.75 to the top).
  Image rgb = RowImage<uint8_t>(PixelFormat_RGB, {0, 10, 128, 255, 200, 64});
  rgb.ApplyRange(0.25, 2);
  EXPECT_EQ(Values<uint8_t>(rgb, 6), (std::vector<uint8_t>{0, 0, 128, 255, 255, 0}));

  Image grey = RowImage<uint8_t>(PixelFormat_UInt8, {0, 64, 100, 128, 200, 255});
  grey.ApplyRange(0.25, 2);
  EXPECT_EQ(Values<uint8_t>(grey, 6), (std::vector<uint8_t>{0, 0, 72, 128, 255, 255}));
  Image same = RowImage<uint8_t>(PixelFormat_UInt8, {0, 1, 100, 128, 254, 255});
  same.ApplyRange(0, 1);
  EXPECT_EQ(Values<uint8_t>(same, 6), (std::vector<uint8_t>{0, 1, 100, 128, 254, 255}));

  Image deep = RowImage<uint16_t>(PixelFormat_RGBA16, {0, 1000, 32768, 1234});
  deep.ApplyRange(0.25, 2);
  EXPECT_EQ(Values<uint16_t>(deep, 4), (std::vector<uint16_t>{0, 0, 32768, 1234}));

  Image packed = RowImage<uint16_t>(PixelFormat_RGB565, {0xFFFF, 0x1234, 0x8410, 0xF800});
  packed.ApplyRange(0.25, 2);
  EXPECT_EQ(Values<uint16_t>(packed, 4), (std::vector<uint16_t>{0xFFFF, 0x0058, 0x8410, 0xF800}));

  Image floats = RowImage<float>(PixelFormat_BGRA32f, {0, 1, 2, 5});
  floats.ApplyRange(1, -2);  // no clamping
  EXPECT_EQ(Values<float>(floats, 4), (std::vector<float>{2, 0, -2, 5}));

  Image alpha = RowImage<uint8_t>(PixelFormat_Alpha8, {7, 9});
  alpha.ApplyRange(0.5, 4);
  EXPECT_EQ(Values<uint8_t>(alpha, 2), (std::vector<uint8_t>{7, 9}));

  // A NaN scale cannot produce an undefined conversion.
  Image nan = RowImage<uint8_t>(PixelFormat_RGB, {1, 2, 3});
  nan.ApplyRange(0, std::nan(""));
  EXPECT_EQ(Values<uint8_t>(nan, 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(ImageRange, ApplyRangeWritesOnlyItsOwnCopy) {
  Image image = RowImage<uint8_t>(PixelFormat_RGB, {10, 20, 30});
  const Image copy = image;
  image.ApplyRange(0, 2);
  EXPECT_EQ(Values<uint8_t>(copy, 3), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(Values<uint8_t>(image, 3), (std::vector<uint8_t>{20, 40, 60}));
}

TEST(ImageRange, Invert) {
  Image rgba = RowImage<uint8_t>(PixelFormat_RGBA, {10, 20, 30, 40});
  EXPECT_TRUE(InvertImage(rgba));
  EXPECT_EQ(Values<uint8_t>(rgba, 4), (std::vector<uint8_t>{245, 235, 225, 215}));

  Image deep = RowImage<uint16_t>(PixelFormat_RGB16, {0, 1, 65535});
  EXPECT_TRUE(InvertImage(deep));
  EXPECT_EQ(Values<uint16_t>(deep, 3), (std::vector<uint16_t>{65535, 65534, 0}));

  Image floats = RowImage<float>(PixelFormat_GreyAlpah32f, {0.25f, 2.0f});
  EXPECT_TRUE(InvertImage(floats));
  EXPECT_EQ(Values<float>(floats, 2), (std::vector<float>{0.75f, -1.0f}));

  Image doubles = RowImage<double>(PixelFormat_Double64, {0.125});
  EXPECT_TRUE(InvertImage(doubles));
  EXPECT_EQ(Values<double>(doubles, 1), (std::vector<double>{0.875}));

  Image packed = RowImage<uint16_t>(PixelFormat_RGB565, {0x1234});
  EXPECT_FALSE(InvertImage(packed));
  EXPECT_EQ(Values<uint16_t>(packed, 1), (std::vector<uint16_t>{0x1234}));
  Image integers = RowImage<int32_t>(PixelFormat_Int32, {5});
  EXPECT_FALSE(InvertImage(integers));
  Image empty;
  EXPECT_FALSE(InvertImage(empty));

  // Rows are inverted across their width only, not the padding between them.
  Image shared(ImageDescriptor(4, 2, PixelFormat_UInt8), nullptr, ImageDataKind_Shared);
  std::memset(shared.GetWritablePixels(), 100, 8);
  Image view(shared, Rect{1, 0, 3, 2});
  EXPECT_TRUE(InvertImage(view));
  EXPECT_EQ(Values<uint8_t>(shared, 8), (std::vector<uint8_t>{100, 155, 155, 100, 100, 155, 155, 100}));
}

TEST(ImageRangeDeathTest, UnhandledFormatsAreProgrammingErrors) {
  Image yuy2(4, 2, PixelFormat_YUY2);
  EXPECT_EXIT(GetImageRange(yuy2), testing::ExitedWithCode(kAssertionExitCode), "false\nImageUtils, Line 627");
  EXPECT_EXIT(yuy2.ApplyRange(0, 1), testing::ExitedWithCode(kAssertionExitCode), "false\nImageUtils, Line 716");
  Image rgba64(2, 2, PixelFormat_RGBA64f);
  EXPECT_EXIT(NormaliseImageRange(rgba64, false), testing::ExitedWithCode(kAssertionExitCode), "Line 627");
}

}  // namespace
}  // namespace vek::gfx
