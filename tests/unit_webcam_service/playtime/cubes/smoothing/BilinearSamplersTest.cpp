#include "unit_webcam_service/playtime/cubes/smoothing/BilinearSamplers.h"

#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vek {
namespace {

// The bilinear sample in double precision with the same rule for the border: neighbours outside
// are dropped, a lone inside pixel of a pair is taken whole. False when none is inside.
bool Exact(const gfx::Image& inImage, int inChannels, bool inFloat, double x, double y, double* out) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  const double fx = std::floor(x), fy = std::floor(y);
  // An integral negative position sits on the second pixel of its pair.
  const int x0 = int(x < 0 && fx == x ? fx - 1 : fx), y0 = int(y < 0 && fy == y ? fy - 1 : fy);
  auto inside = [&](int i, int j) { return i >= 0 && i < w && j >= 0 && j < h; };
  auto pixel = [&](int i, int j, int c) {
    const uint8_t* p = inImage.GetRow(j) + (inFloat ? 12 : inChannels) * i;
    if (!inFloat) return double(p[c]);
    float v;
    std::memcpy(&v, p + 4 * c, 4);
    return double(v);
  };
  const double a = 1 - (x - x0), b = 1 - (y - y0);
  bool any = false;
  for (int c = 0; c < inChannels; ++c) {
    double rows[2];
    bool has[2];
    for (int r = 0; r < 2; ++r) {
      const bool l = inside(x0, y0 + r), q = inside(x0 + 1, y0 + r);
      has[r] = l || q;
      rows[r] = l && q ? a * pixel(x0, y0 + r, c) + (1 - a) * pixel(x0 + 1, y0 + r, c)
                       : (l ? pixel(x0, y0 + r, c) : (q ? pixel(x0 + 1, y0 + r, c) : 0));
    }
    if (!has[0] && !has[1]) return false;
    any = true;
    out[c] = has[0] && has[1] ? b * rows[0] + (1 - b) * rows[1] : (has[0] ? rows[0] : rows[1]);
  }
  return any;
}

gfx::Image FloatImage(int inWidth, int inHeight, uint32_t inSeed) {
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), gfx::PixelFormat_RGB32f);
  uint32_t state = inSeed;
  for (int y = 0; y < inHeight; ++y)
    for (int i = 0; i < 3 * inWidth; ++i) {
      state = state * 1664525u + 1013904223u;
      const float v = float(int(state >> 12) % 20001 - 10000) * 0.01f;
      std::memcpy(image.GetWritableRow(y) + 4 * i, &v, 4);
    }
  return image;
}

// Positions all over the image and around its border: the byte samplers are within one of the
// exact value (they truncate), the float sampler within float rounding.
TEST(BilinearSamplers, AgreeWithTheDoublePrecisionSample) {
  const gfx::Image rgb = testing::RandomImage(13, 9, gfx::PixelFormat_RGB, 1);
  const gfx::Image grey = testing::RandomImage(13, 9, gfx::PixelFormat_UInt8, 2);
  const gfx::Image cube = FloatImage(13, 9, 3);
  uint32_t state = 7;
  int inside = 0, outside = 0;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1664525u + 1013904223u;
    const double x = double(state >> 8) / double(1u << 24) * 16.0 - 2.0;
    state = state * 1664525u + 1013904223u;
    const double y = double(state >> 8) / double(1u << 24) * 12.0 - 2.0;
    double exact[3];
    uint8_t bytes[3] = {1, 2, 3}, one = 4;
    float floats[3] = {5, 6, 7};
    const bool expected = Exact(rgb, 3, false, x, y, exact);
    ASSERT_EQ(SampleBilinearRGB(bytes, rgb, x, y), expected) << x << "," << y;
    ASSERT_EQ(SampleBilinearGrey(one, grey, x, y), expected) << x << "," << y;
    ASSERT_EQ(gfx::SampleCubeBilinear(floats, cube, x, y), expected) << x << "," << y;
    if (!expected) {
      // out untouched
      EXPECT_EQ(bytes[0], 1);
      EXPECT_EQ(one, 4);
      EXPECT_EQ(floats[2], 7.0f);
      ++outside;
      continue;
    }
    ++inside;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(bytes[c], exact[c] - 1.0, 1.01) << x << "," << y;
    Exact(grey, 1, false, x, y, exact);
    EXPECT_NEAR(one, exact[0] - 1.0, 1.01) << x << "," << y;
    Exact(cube, 3, true, x, y, exact);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(floats[c], exact[c], 1e-4 * std::max(1.0, std::fabs(exact[c]))) << x << "," << y;
  }
  EXPECT_GT(inside, 2000);
  EXPECT_GT(outside, 100);
}

// At an exact pixel position both blends weigh 1 and 0: the float sampler gives the pixel, the
// byte samplers the pixel's value except the 24 values that the scaling by 1/255 and 255 in
// double brings one lower.
TEST(BilinearSamplers, ExactPixelPositions) {
  const std::vector<int> lower = {33, 37, 41, 45, 49, 53, 57, 61, 66, 74, 82, 90,
                                  98, 106, 114, 122, 132, 148, 164, 180, 196, 212, 228, 244};
  gfx::Image grey(6, 8, gfx::PixelFormat_UInt8);
  gfx::Image rgb(6, 8, gfx::PixelFormat_RGB);
  grey.Clear();
  rgb.Clear();
  for (int v = 0; v < 256; ++v) {
    grey.GetWritableRow(5)[3] = uint8_t(v);
    for (int c = 0; c < 3; ++c) rgb.GetWritableRow(5)[9 + c] = uint8_t(v);
    const int expected = std::count(lower.begin(), lower.end(), v) ? v - 1 : v;
    uint8_t one = 0, three[3] = {};
    ASSERT_TRUE(SampleBilinearGrey(one, grey, 3.0, 5.0));
    ASSERT_TRUE(SampleBilinearRGB(three, rgb, 3.0, 5.0));
    EXPECT_EQ(one, expected) << v;
    EXPECT_EQ(three[1], expected) << v;
  }
  const gfx::Image cube = FloatImage(6, 8, 9);
  float out[3];
  ASSERT_TRUE(gfx::SampleCubeBilinear(out, cube, 3.0, 5.0));
  EXPECT_EQ(0, std::memcmp(out, cube.GetRow(5) + 36, 12));
}

TEST(BilinearSamplers, BorderPositions) {
  const int w = 6, h = 5;
  gfx::Image grey(w, h, gfx::PixelFormat_UInt8);
  grey.Clear();
  grey.GetWritableRow(2)[0] = 100;
  grey.GetWritableRow(3)[0] = 200;
  grey.GetWritableRow(1)[w - 1] = 150;
  grey.GetWritableRow(2)[w - 1] = 10;
  uint8_t out = 7;
  // Only column 0 is inside: the row values are (0, 2) and (0, 3) whole, weighed 1 and 0.
  ASSERT_TRUE(SampleBilinearGrey(out, grey, -0.5, 2.0));
  EXPECT_EQ(out, 100);
  // Columns -2 and -1 are both outside.
  out = 7;
  EXPECT_FALSE(SampleBilinearGrey(out, grey, -1.0, 2.0));
  EXPECT_EQ(out, 7);
  // Column W is outside: the last column's pixel whole.
  ASSERT_TRUE(SampleBilinearGrey(out, grey, w - 0.5, 1.0));
  EXPECT_EQ(out, 150);
  // Halfway down the last column, between 150 and 10.
  ASSERT_TRUE(SampleBilinearGrey(out, grey, w - 0.5, 1.5));
  EXPECT_EQ(out, 80);
  // Far away, not a number, an invalid image.
  EXPECT_FALSE(SampleBilinearGrey(out, grey, 1e12, 2.0));
  EXPECT_FALSE(SampleBilinearGrey(out, grey, 3.0, -1e300));
  EXPECT_FALSE(SampleBilinearGrey(out, gfx::Image(), 1.0, 1.0));
  float three[3];
  EXPECT_FALSE(gfx::SampleCubeBilinear(three, gfx::Image(), 0.0, 0.0));
  SampleBilinearGrey(out, grey, std::nan(""), 1.0);  // defined, whatever it gives
}

}  // namespace
}  // namespace vek
