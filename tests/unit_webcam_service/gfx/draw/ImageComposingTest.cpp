#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes PixelAt(const Image& inImage, int inX, int inY, int inBytes) {
  const uint8_t* p = inImage.GetRow(inY) + inX * inBytes;
  return Bytes(p, p + inBytes);
}

// An image whose every pixel is inPixel.
Image Solid(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, const Bytes& inPixel) {
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (size_t x = 0; x < inWidth * inPixel.size() / (inFormat == PixelFormat_YUY2 ? 2 : 1); x += inPixel.size())
      std::memcpy(row + x, inPixel.data(), inPixel.size());
  }
  return image;
}

Image Matte(uint32_t inWidth, uint32_t inHeight, uint8_t inValue) {
  return Solid(inWidth, inHeight, PixelFormat_UInt8, {inValue});
}

TEST(MatteCurve, HardEdgeAndBias) {
  uint8_t curve[256];
  MakeHardEdgeCurve(curve);
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[115], 0);
  EXPECT_EQ(curve[116], 8);
  EXPECT_EQ(curve[117], 18);
  EXPECT_EQ(curve[140], 248);
  EXPECT_EQ(curve[141], 255);
  EXPECT_EQ(curve[255], 255);

  struct Case {
    double bias;
    int index;
    int expected;
  };
  const Case cases[] = {
      {0.5, 0, 128},    // trunc(0 + 127.5 + 0.5)
      {0.5, 255, 255},  //
      {0.5, 100, 178},  // trunc(50 + 127.5 + 0.5)
      {-0.5, 255, 128}, // trunc(127.5 + 0.5)
      {-0.5, 0, 0},     //
      {-0.5, 101, 51},  // trunc(50.5 + 0.5)
      {0.0005, 77, 77}, // inside the dead band: unchanged
      {-0.0005, 77, 77},
      {0.9995, 0, 255},  // beyond 0.999: everything foreground
      {-0.9995, 255, 0}, // below -0.999: everything background
  };
  for (const Case& c : cases) {
    MakeIdentityCurve(curve);
    ApplyCurveBias(curve, c.bias);
    EXPECT_EQ(curve[c.index], c.expected) << "bias " << c.bias << " entry " << c.index;
  }
}

// One foreground pixel over one background pixel of the destination's layout.
Bytes ComposeOne(int32_t inFormat, const Bytes& inBackground, const Bytes& inForeground, uint8_t inMatte) {
  Image bg = Solid(1, 1, inFormat, inBackground);
  const Image fg = Solid(1, 1, inFormat, inForeground);
  EXPECT_TRUE(ComposeImages(fg, bg, Matte(1, 1, inMatte), false, bg, 0.0));
  return PixelAt(bg, 0, 0, int(inBackground.size()));
}

TEST(ComposeImages, FourBytePixelRules) {
  struct Case {
    Bytes background, foreground;
    uint8_t matte;
    Bytes expected;
  };
  const Case cases[] = {
      {{1, 2, 3, 77}, {9, 9, 9, 9}, 0, {1, 2, 3, 77}},         // a = 0 keeps the pixel
      {{1, 2, 3, 77}, {9, 8, 7, 6}, 255, {9, 8, 7, 255}},      // a = 255: foreground colour, opaque
      {{1, 2, 3, 0}, {9, 8, 7, 6}, 128, {9, 8, 7, 128}},       // d = 0: foreground colour, alpha a
      // d = 255: c + (a (g - c) >> 8), the shift rounding toward minus infinity:
      // 200 + floor(128 x -189 / 256) = 200 - 95; 10 + floor(128 x 101 / 256) = 10 + 50; 0 + 0.
      {{200, 10, 0, 255}, {11, 111, 1, 3}, 128, {105, 60, 0, 255}},
      // 0 < d < 255: f = 127 x 128 >> 8 = 63, alpha 191, colour (63 c + 128 g) / 191.
      {{200, 0, 100, 128}, {10, 255, 100, 0}, 128, {72, 170, 100, 191}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComposeOne(PixelFormat_RGBA, c.background, c.foreground, c.matte), c.expected);
    EXPECT_EQ(ComposeOne(PixelFormat_BGRA, c.background, c.foreground, c.matte), c.expected);
  }
}

TEST(ComposeImages, ThreeBytePixelRules) {
  EXPECT_EQ(ComposeOne(PixelFormat_RGB, {200, 10, 5}, {11, 111, 5}, 128), (Bytes{105, 60, 5}));
  EXPECT_EQ(ComposeOne(PixelFormat_BGR, {200, 10, 5}, {11, 111, 6}, 255), (Bytes{11, 111, 6}));
  EXPECT_EQ(ComposeOne(PixelFormat_RGB, {200, 10, 5}, {11, 111, 6}, 0), (Bytes{200, 10, 5}));
}

TEST(ComposeImages, YUY2PairsMixLumaApartAndChromaByTheMean) {
  // Pair (Y0 U Y1 V); mattes 100 and 200 mix Y0 with 100, Y1 with 200 and U, V with 150.
  Image bg = Solid(2, 1, PixelFormat_YUY2, {200, 100, 50, 0});
  Image fg = Solid(2, 1, PixelFormat_YUY2, {0, 200, 250, 255});
  Image matte(2, 1, PixelFormat_UInt8);
  matte.GetWritableRow(0)[0] = 100;
  matte.GetWritableRow(0)[1] = 200;
  ASSERT_TRUE(ComposeImages(fg, bg, matte, false, bg, 0.0));
  // 200 + floor(-20000/256) = 121; 100 + floor(15000/256) = 158; 50 + floor(40000/256) = 206;
  // 0 + floor(38250/256) = 149.
  EXPECT_EQ(PixelAt(bg, 0, 0, 4), (Bytes{121, 158, 206, 149}));

  matte.GetWritableRow(0)[0] = 255;
  matte.GetWritableRow(0)[1] = 255;
  ASSERT_TRUE(ComposeImages(fg, bg, matte, false, bg, 0.0));
  EXPECT_EQ(PixelAt(bg, 0, 0, 4), (Bytes{0, 200, 250, 255}));
}

TEST(ComposeImages, ForegroundSitsAtTheBottomCentre) {
  const Image fg = Solid(320, 240, PixelFormat_RGBA, {1, 2, 3, 4});
  const Image bg = Solid(640, 480, PixelFormat_RGBA, {9, 9, 9, 255});
  Image dst(640, 480, PixelFormat_RGBA);
  ASSERT_TRUE(ComposeImages(fg, bg, Matte(320, 240, 255), false, dst, 0.0));
  const Bytes fore{1, 2, 3, 255}, back{9, 9, 9, 255};
  EXPECT_EQ(PixelAt(dst, 0, 0, 4), back);
  EXPECT_EQ(PixelAt(dst, 160, 239, 4), back);
  EXPECT_EQ(PixelAt(dst, 159, 240, 4), back);
  EXPECT_EQ(PixelAt(dst, 160, 240, 4), fore);
  EXPECT_EQ(PixelAt(dst, 479, 479, 4), fore);
  EXPECT_EQ(PixelAt(dst, 480, 479, 4), back);
  EXPECT_EQ(PixelAt(bg, 320, 400, 4), back) << "the background is only read";
}

TEST(ComposeImages, YUY2ForegroundStartsOnAPair) {
  // (10 - 4) / 2 = 3 pixels would split a pair: the foreground starts at pixel 2.
  Image bg = Solid(10, 1, PixelFormat_YUY2, {1, 1, 1, 1});
  const Image fg = Solid(4, 1, PixelFormat_YUY2, {7, 7, 7, 7});
  ASSERT_TRUE(ComposeImages(fg, bg, Matte(4, 1, 255), false, bg, 0.0));
  const uint8_t* row = bg.GetRow(0);
  EXPECT_EQ(Bytes(row, row + 20), (Bytes{1, 1, 1, 1, 7, 7, 7, 7, 7, 7, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(ComposeImages, BiasExtremesShareAHandle) {
  const Image fg = Solid(8, 4, PixelFormat_RGBA, {1, 2, 3, 4});
  const Image bg = Solid(8, 4, PixelFormat_RGBA, {9, 9, 9, 255});
  Image dst(8, 4, PixelFormat_RGBA);
  ASSERT_TRUE(ComposeImages(fg, bg, Matte(8, 4, 0), false, dst, 1.0));
  EXPECT_EQ(dst.GetData(), fg.GetData());
  ASSERT_TRUE(ComposeImages(fg, bg, Matte(8, 4, 255), false, dst, -1.0));
  EXPECT_EQ(dst.GetData(), bg.GetData());

  // A foreground of another stride is composited, with every curve entry 255.
  const Image wide = Solid(10, 4, PixelFormat_RGBA, {5, 6, 7, 8});
  const Image view(wide, Rect{0, 0, 8, 4});
  ASSERT_NE(view.GetStride(), bg.GetStride());
  Image out(8, 4, PixelFormat_RGBA);
  ASSERT_TRUE(ComposeImages(view, bg, Matte(8, 4, 0), false, out, 1.0));
  EXPECT_NE(out.GetData(), wide.GetData());
  EXPECT_EQ(PixelAt(out, 7, 3, 4), (Bytes{5, 6, 7, 255}));
}

TEST(ComposeImages, RefusesLayoutsThatDoNotFit) {
  const Image fg = Solid(8, 4, PixelFormat_RGBA, {1, 2, 3, 4});
  const Image bg = Solid(8, 4, PixelFormat_RGBA, {9, 9, 9, 255});
  const Image matte = Matte(8, 4, 128);
  const Image paddedParent = Solid(12, 4, PixelFormat_RGBA, {9, 9, 9, 255});
  const Image padded(paddedParent, Rect{0, 0, 8, 4});
  struct Case {
    const char* what;
    Image fg, bg, matte;
  };
  const Case cases[] = {
      {"background smaller", fg, Solid(8, 3, PixelFormat_RGBA, {0, 0, 0, 0}), matte},
      {"background of another format", fg, Solid(8, 4, PixelFormat_BGRA, {0, 0, 0, 0}), matte},
      {"background of another stride", fg, padded, matte},
      {"matte smaller than the foreground", fg, bg, Matte(8, 3, 128)},
      {"matte not one byte per pixel", fg, bg, Solid(8, 4, PixelFormat_Alpha8, {128})},
      {"foreground wider than the destination", Solid(9, 4, PixelFormat_RGBA, {1, 2, 3, 4}), bg, Matte(9, 4, 128)},
      {"foreground of another format", Solid(8, 4, PixelFormat_RGB, {1, 2, 3}), bg, matte},
      {"format without a rule", Solid(8, 4, PixelFormat_UInt16, {1, 2}), Solid(8, 4, PixelFormat_UInt16, {3, 4}),
       matte},
  };
  for (const Case& c : cases) {
    Image dst = Solid(8, 4, c.bg.GetFormat(), Bytes(size_t(c.bg.GetBytesPerPixel()), 42));
    EXPECT_FALSE(ComposeImages(c.fg, c.bg, c.matte, false, dst, 0.0)) << c.what;
    EXPECT_EQ(PixelAt(dst, 0, 3, 1), Bytes{42}) << c.what;
  }
}

TEST(BilinearUpscaleAndCompose, MatchesEnlargingThenComposing) {
  Image small(4, 3, PixelFormat_BGRA);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) small.GetWritableRow(y)[x] = uint8_t(x * 17 + y * 61);
  Image fg(12, 9, PixelFormat_BGRA), matte(12, 9, PixelFormat_UInt8);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 48; ++x) fg.GetWritableRow(y)[x] = uint8_t(255 - x * 5 - y);
    for (int x = 0; x < 12; ++x) matte.GetWritableRow(y)[x] = uint8_t(x * 23 + y * 7);
  }
  // Three times the size goes through the general upscaler in both cases.
  Image expected(12, 9, PixelFormat_BGRA);
  ASSERT_TRUE(BilinearUpscale(small, expected));
  ASSERT_TRUE(ComposeImages(fg, expected, matte, true, expected, 0.3));
  Image dst(12, 9, PixelFormat_BGRA);
  ASSERT_TRUE(BilinearUpscaleAndCompose(fg, small, matte, true, dst, 0.3));
  for (int y = 0; y < 9; ++y)
    EXPECT_EQ(Bytes(dst.GetRow(y), dst.GetRow(y) + 48), Bytes(expected.GetRow(y), expected.GetRow(y) + 48)) << y;
}

TEST(BilinearUpscaleAndCompose, YUY2OverAnEnlargedYUVBackground) {
  const Image small = Solid(2, 2, PixelFormat_YUV, {100, 50, 200});
  const Image fg = Solid(4, 4, PixelFormat_YUY2, {0, 0, 0, 0});
  Image matte = Matte(4, 4, 0);
  matte.GetWritableRow(3)[2] = 255;
  matte.GetWritableRow(3)[3] = 255;
  Image dst(4, 4, PixelFormat_YUY2);
  ASSERT_TRUE(BilinearUpscaleAndCompose(fg, small, matte, false, dst, 0.0));
  EXPECT_EQ(PixelAt(dst, 0, 0, 4), (Bytes{100, 50, 100, 200}));
  EXPECT_EQ(PixelAt(dst, 0, 3, 4), (Bytes{100, 50, 100, 200}));
  EXPECT_EQ(PixelAt(dst, 1, 3, 4), (Bytes{0, 0, 0, 0}));
}

TEST(BilinearUpscaleAndCompose, RefusesLayoutsThatDoNotFit) {
  const Image fg = Solid(8, 6, PixelFormat_RGB, {1, 2, 3});
  const Image matte = Matte(8, 6, 128);
  struct Case {
    const char* what;
    Image fg, bg, matte;
  };
  const Case cases[] = {
      {"background as wide as the destination", fg, Solid(8, 3, PixelFormat_RGB, {0, 0, 0}), matte},
      {"background as tall as the destination", fg, Solid(4, 6, PixelFormat_RGB, {0, 0, 0}), matte},
      {"background of another format", fg, Solid(4, 3, PixelFormat_BGR, {0, 0, 0}), matte},
      {"foreground of another size", Solid(8, 5, PixelFormat_RGB, {1, 2, 3}), Solid(4, 3, PixelFormat_RGB, {0, 0, 0}),
       matte},
      {"matte of another size", fg, Solid(4, 3, PixelFormat_RGB, {0, 0, 0}), Matte(8, 5, 1)},
  };
  for (const Case& c : cases) {
    Image dst = Solid(8, 6, PixelFormat_RGB, {42, 42, 42});
    EXPECT_FALSE(BilinearUpscaleAndCompose(c.fg, c.bg, c.matte, false, dst, 0.0)) << c.what;
    EXPECT_EQ(PixelAt(dst, 7, 5, 3), (Bytes{42, 42, 42})) << c.what;
  }
}

TEST(BlendImages, ByteRuleAndWeightExtremes) {
  Image a(2, 1, PixelFormat_RGB), b(2, 1, PixelFormat_RGB);
  const uint8_t av[6] = {10, 11, 0, 255, 100, 7}, bv[6] = {11, 10, 255, 0, 100, 7};
  std::memcpy(a.GetWritableRow(0), av, 6);
  std::memcpy(b.GetWritableRow(0), bv, 6);
  Image dst(2, 1, PixelFormat_RGB);
  BlendImages(a, b, 0.5, dst);  // w = 128: (1 x 128) >> 8 = 0, (-1 x 128) >> 8 = -1, (-255 x 128) >> 8 = -128
  EXPECT_EQ(PixelAt(dst, 0, 0, 6), (Bytes{10, 10, 127, 127, 100, 7}));
  BlendImages(a, b, 0.999, dst);  // w = 255
  EXPECT_EQ(PixelAt(dst, 0, 0, 6), (Bytes{10, 10, 254, 0, 100, 7}));

  BlendImages(a, b, 0.003, dst);  // w = 0
  EXPECT_EQ(dst.GetData(), a.GetData());
  BlendImages(a, b, 1.0, dst);
  EXPECT_EQ(dst.GetData(), b.GetData());

  // Into image A itself.
  Image self = a;
  BlendImages(self, b, 0.5, self);
  EXPECT_EQ(PixelAt(self, 0, 0, 6), (Bytes{10, 10, 127, 127, 100, 7}));
  EXPECT_EQ(PixelAt(a, 0, 0, 6), Bytes(av, av + 6)) << "a shared picture is not written";
}

TEST(BlendImages, NothingHappensForUnequalLayouts) {
  const Image a = Solid(4, 2, PixelFormat_YUY2, {1, 2, 3, 4});
  const Image b = Solid(4, 2, PixelFormat_YUY2, {9, 9, 9, 9});
  Image other = Solid(4, 1, PixelFormat_YUY2, {5, 5, 5, 5});
  BlendImages(a, other, 0.5, other);
  EXPECT_EQ(PixelAt(other, 0, 0, 4), (Bytes{5, 5, 5, 5}));
  Image dst = Solid(4, 2, PixelFormat_YUY2, {6, 6, 6, 6});
  BlendImages(a, b, 0.5, dst);  // w = 128: 1 + (8 x 128 >> 8) = 5, ...
  EXPECT_EQ(PixelAt(dst, 1, 1, 4), (Bytes{5, 5, 6, 6}));
  Image grey = Solid(4, 2, PixelFormat_UInt16, {6, 6});
  BlendImages(grey, grey, 0.5, grey);
  EXPECT_EQ(PixelAt(grey, 0, 0, 2), (Bytes{6, 6}));
}

}  // namespace
}  // namespace vek::gfx
