#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ColourPacking.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

std::vector<uint8_t> PixelAt(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + inX * inImage.GetBytesPerPixel();
  return std::vector<uint8_t>(p, p + inImage.GetBytesPerPixel());
}

template <class T>
std::vector<uint8_t> AsBytes(std::initializer_list<T> inValues) {
  std::vector<uint8_t> out(inValues.size() * sizeof(T));
  std::memcpy(out.data(), inValues.begin(), out.size());
  return out;
}

TEST(ImageFill, PixelValuesPerFormat) {
  struct Case {
    int32_t format;
    Colour colour;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {PixelFormat_BGRA, Colour(1.0f, 0.5f, 0.25f, 2.0f), {63, 127, 255, 255}},
      {PixelFormat_RGBA, Colour(1.0f, 0.5f, 0.25f, -1.0f), {255, 127, 63, 0}},
      {PixelFormat_RGB, Colour(0.2f, 0.4f, 0.6f), {51, 102, 153}},
      {PixelFormat_UInt8, Colour(1.0f, 0.0f, 0.0f, 1.0f), {0}},
      {PixelFormat_Alpha8, Colour(0.0f, 0.0f, 0.0f, 0.5f), {127}},
      // grey = trunc(0.5 * 65535) >> 8 = 32767 >> 8 = 127
      {PixelFormat_GreyAlpah8, Colour(0.0f, 0.5f, 0.0f, 1.0f), {127, 255}},
      {PixelFormat_RGB565, Colour(1.0f, 0.5f, 0.0f), AsBytes<uint16_t>({0xFBE0})},
      {PixelFormat_UInt16, Colour(0.0f, 0.5f, 0.0f), AsBytes<uint16_t>({32767})},
      {PixelFormat_BGRA16, Colour(1.0f, 0.0f, 0.5f, 1.0f), AsBytes<uint16_t>({32767, 0, 65535, 65535})},
      {PixelFormat_Float32, Colour(0.0f, 3.5f, 0.0f), AsBytes<float>({3.5f})},
      {PixelFormat_Double64, Colour(0.0f, -2.0f, 0.0f), AsBytes<double>({-2.0})},
      {PixelFormat_RGBA32f, Colour(-1.5f, 0.5f, 2.0f, 0.25f), AsBytes<float>({-1.5f, 0.5f, 2.0f, 0.25f})},
      {PixelFormat_GreyAlpah32f, Colour(1.0f, 0.0f, 0.0f, 1.0f), AsBytes<float>({1.0f, 1.0f})},
      {PixelFormat_2D32f, Colour(0.25f, 0.75f, 0.0f), AsBytes<float>({0.25f, 0.75f})},
  };
  for (const Case& c : cases) {
    Image image(3, 2, c.format);
    std::memset(image.GetWritablePixels(), 0x11, size_t(image.GetStride()) * 2);
    const Rect rect{1, 1, 3, 2};
    image.FillRect(c.colour, &rect);
    EXPECT_EQ(PixelAt(image, 1, 1), c.expected) << c.format;
    EXPECT_EQ(PixelAt(image, 2, 1), c.expected) << c.format;
    EXPECT_EQ(PixelAt(image, 0, 1), std::vector<uint8_t>(c.expected.size(), 0x11)) << c.format;
    EXPECT_EQ(PixelAt(image, 1, 0), std::vector<uint8_t>(c.expected.size(), 0x11)) << c.format;
  }
}

TEST(ImageFill, RectanglesAreClippedAndOtherFormatsUntouched) {
  Image image(4, 4, PixelFormat_BGRA);
  std::memset(image.GetWritablePixels(), 0, size_t(image.GetStride()) * 4);
  const Rect beyond{-5, 2, 100, 100};
  image.FillRect(Colour(1, 1, 1, 1), &beyond);
  EXPECT_EQ(PixelAt(image, 0, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(image, 3, 3), (std::vector<uint8_t>{255, 255, 255, 255}));

  Image other(2, 2, PixelFormat_BGRA32f);
  std::memset(other.GetWritablePixels(), 0x22, size_t(other.GetStride()) * 2);
  other.FillRect(Colour(1, 1, 1, 1), nullptr);
  other.FillChecker(nullptr);
  EXPECT_EQ(PixelAt(other, 1, 1), std::vector<uint8_t>(16, 0x22));
}

TEST(ImageFill, CheckerCellsCountFromTheRectangle) {
  Image image(44, 22, PixelFormat_RGBA);
  std::memset(image.GetWritablePixels(), 0, size_t(image.GetStride()) * 22);
  const Rect rect{2, 1, 42, 21};  // 40 x 20
  image.FillChecker(&rect);
  const std::vector<uint8_t> dark{64, 64, 64, 255}, light{192, 192, 192, 255}, none{0, 0, 0, 0};
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool isDark = ((x / 16) + (y / 16)) % 2 == 0;
      ASSERT_EQ(PixelAt(image, x + 2, y + 1), isDark ? dark : light) << x << "," << y;
    }
  }
  EXPECT_EQ(PixelAt(image, 1, 1), none);
  EXPECT_EQ(PixelAt(image, 2, 0), none);

  const std::pair<int32_t, std::vector<uint8_t>> cells[] = {
      {PixelFormat_Alpha8, {255}},
      {PixelFormat_RGB565, AsBytes<uint16_t>({0x4208})},
      {PixelFormat_RGBA16, AsBytes<uint16_t>({0x4000, 0x4000, 0x4000, 0xFFFF})},
      {PixelFormat_GreyAlpah32f, AsBytes<uint32_t>({0x3E808081u, 0x3F800000u})},
  };
  for (const auto& [format, expected] : cells) {
    Image small(2, 2, format);
    small.FillChecker(nullptr);
    EXPECT_EQ(PixelAt(small, 1, 1), expected) << format;
  }
  Image lightCell(17, 1, PixelFormat_Float32);
  lightCell.FillChecker(nullptr);
  EXPECT_EQ(PixelAt(lightCell, 16, 0), AsBytes<uint32_t>({0x3F40C0C1u}));
}

// DrawInto / DrawIntoClipped, with copy mode so the pixels show what was read.
Image Columns(uint32_t inWidth, uint32_t inHeight) {
  Image image(inWidth, inHeight, PixelFormat_RGBA);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth; ++x) {
      row[4 * x] = uint8_t(x);
      row[4 * x + 1] = uint8_t(y);
      row[4 * x + 2] = 0;
      row[4 * x + 3] = 200;
    }
  }
  return image;
}

TEST(ImageDrawInto, ClipsBothRectanglesInProportion) {
  const Image source = Columns(100, 100);
  Image dest(100, 100, PixelFormat_RGBA);
  std::memset(dest.GetWritablePixels(), 7, size_t(dest.GetStride()) * 100);
  EXPECT_TRUE(source.DrawInto(Rect{0, 0, 100, 100}, dest, Rect{-50, 0, 50, 100}, 8 | 1));
  EXPECT_EQ(PixelAt(dest, 0, 3), (std::vector<uint8_t>{50, 3, 0, 200}));
  EXPECT_EQ(PixelAt(dest, 49, 3), (std::vector<uint8_t>{99, 3, 0, 200}));
  EXPECT_EQ(PixelAt(dest, 50, 3), (std::vector<uint8_t>{7, 7, 7, 7}));

  Image untouched(10, 10, PixelFormat_RGBA);
  std::memset(untouched.GetWritablePixels(), 7, size_t(untouched.GetStride()) * 10);
  EXPECT_FALSE(source.DrawInto(Rect{0, 0, 100, 100}, untouched, Rect{20, 0, 40, 10}, 8 | 1));
  EXPECT_EQ(PixelAt(untouched, 9, 9), (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST(ImageDrawInto, ShadowIsAQuarterOfTheAlphaOfRGBAOnly) {
  const Image source = Columns(4, 4);
  Image dest(4, 4, PixelFormat_RGBA);
  std::memset(dest.GetWritablePixels(), 9, size_t(dest.GetStride()) * 4);
  EXPECT_TRUE(source.DrawInto(Rect{0, 0, 4, 4}, dest, Rect{0, 0, 4, 4}, 0x100 | 8 | 1));
  EXPECT_EQ(PixelAt(dest, 2, 2), (std::vector<uint8_t>{0, 0, 0, 50}));

  Image bgra(4, 4, PixelFormat_BGRA);
  EXPECT_FALSE(bgra.DrawInto(Rect{0, 0, 4, 4}, dest, Rect{0, 0, 4, 4}, 0x100));
}

// Shadows of sources of other sizes and colours in turn: each is its own source's quarter alpha
// with black colour, whatever was drawn before.
TEST(ImageDrawInto, ShadowsOfOtherSourcesInTurnAreEachTheirOwn) {
  struct Case {
    uint32_t mWidth, mHeight;
    uint8_t mAlpha;
  };
  const Case cases[] = {{6, 5, 255}, {3, 2, 7}, {6, 5, 130}, {1, 1, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mWidth << "x" << c.mHeight << " alpha " << int(c.mAlpha));
    Image source(c.mWidth, c.mHeight, PixelFormat_RGBA);
    for (uint32_t y = 0; y < c.mHeight; ++y)
      for (uint32_t x = 0; x < c.mWidth; ++x) {
        uint8_t* p = source.GetWritableRow(int(y)) + 4 * x;
        p[0] = 200, p[1] = 100, p[2] = 50, p[3] = c.mAlpha;
      }
    Image dest(c.mWidth, c.mHeight, PixelFormat_RGBA);
    std::memset(dest.GetWritablePixels(), 9, size_t(dest.GetStride()) * c.mHeight);
    const Rect all{0, 0, int32_t(c.mWidth), int32_t(c.mHeight)};
    ASSERT_TRUE(source.DrawInto(all, dest, all, 0x100 | 8 | 1));
    const std::vector<uint8_t> expected{0, 0, 0, uint8_t(c.mAlpha / 4)};
    for (uint32_t y = 0; y < c.mHeight; ++y)
      for (uint32_t x = 0; x < c.mWidth; ++x) EXPECT_EQ(PixelAt(dest, int(x), int(y)), expected) << x << "," << y;
  }
}

TEST(ImageDrawInto, ClippedDrawKeepsAtLeastOneSourcePixel) {
  const Image source = Columns(10, 10);
  Image dest(100, 10, PixelFormat_RGBA);
  std::memset(dest.GetWritablePixels(), 7, size_t(dest.GetStride()) * 10);
  // 10 source columns over 100 destination columns; the clip leaves destination column 95 only.
  EXPECT_TRUE(source.DrawIntoClipped(Rect{0, 0, 10, 10}, dest, Rect{0, 0, 100, 10}, Rect{95, 0, 96, 10}, 8 | 1));
  EXPECT_EQ(PixelAt(dest, 95, 4), (std::vector<uint8_t>{9, 4, 0, 200}));
  EXPECT_EQ(PixelAt(dest, 94, 4), (std::vector<uint8_t>{7, 7, 7, 7}));
  EXPECT_EQ(PixelAt(dest, 96, 4), (std::vector<uint8_t>{7, 7, 7, 7}));

  EXPECT_FALSE(source.DrawIntoClipped(Rect{0, 0, 10, 10}, dest, Rect{0, 0, 100, 10}, Rect{0, 0, 0, 10}, 8));
  EXPECT_FALSE(source.DrawIntoClipped(Rect{0, 0, 10, 10}, dest, Rect{0, 0, 50, 10}, Rect{60, 0, 70, 10}, 8));
}

}  // namespace
}  // namespace vek::gfx

namespace vek::gfx {
namespace {

std::vector<std::pair<int, int>> SetPixels(const Image& inImage) {
  std::vector<std::pair<int, int>> set;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x)
      if (inImage.GetRow(y)[x] != 0) set.emplace_back(x, y);
  return set;
}

TEST(ImageLines, SegmentsSetTheWalkedPixels) {
  const std::vector<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1},
                                                  {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}};
  for (const Rect seg : {Rect{0, 0, 9, 3}, Rect{9, 3, 0, 0}}) {
    Image image(12, 5, PixelFormat_UInt8);
    std::memset(image.GetWritablePixels(), 0, size_t(image.GetStride()) * 5);
    image.DrawLines(&seg, 1, Colour(1, 0, 0, 1));
    auto set = SetPixels(image);
    std::sort(set.begin(), set.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(set, expected);
  }
  Image image(100, 100, PixelFormat_UInt8);
  std::memset(image.GetWritablePixels(), 0, size_t(image.GetStride()) * 100);
  const Rect segs[] = {{-10, 5, 5, -10}, {5, 5, 5, 5}, {-20, 50, 200, 50}};
  image.DrawLines(segs, 3, Colour(1, 0, 0, 1));
  EXPECT_EQ(SetPixels(image).size(), 1u + 100u);
  EXPECT_EQ(image.GetRow(5)[5], 255);
  EXPECT_EQ(image.GetRow(50)[0], 255);
  EXPECT_EQ(image.GetRow(50)[99], 255);

  Image floats(2, 2, PixelFormat_BGRA32f);
  std::memset(floats.GetWritablePixels(), 0, size_t(floats.GetStride()) * 2);
  const Rect one{0, 0, 1, 1};
  floats.DrawLines(&one, 1, Colour(1, 1, 1, 1));
  EXPECT_EQ(PixelAt(floats, 1, 1), std::vector<uint8_t>(16, 0));
}

TEST(ImageLines, ClipLineKeepsPixelsInside) {
  Rect seg{-10, -10, 200, 200};
  EXPECT_TRUE(seg.ClipLine(100, 50));
  EXPECT_EQ(seg.x0, 0);
  EXPECT_EQ(seg.y0, 0);
  EXPECT_EQ(seg.x1, 49);
  EXPECT_EQ(seg.y1, 49);
  Rect miss{-10, 5, 5, -10};
  EXPECT_FALSE(miss.ClipLine(100, 100));
  uint16_t pixel = 0x1234;
  StoreRGB565(pixel, Colour(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(pixel, 0xFBE0);
}

}  // namespace
}  // namespace vek::gfx
