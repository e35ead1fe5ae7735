#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionRunner.h"

#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek {
namespace {

gfx::Image MaxDown(const gfx::Image& inImage) {
  return gfx::RenderToImage(DiffusionRunner::MakeMaxDownSource(gfx::MakeImageSource(inImage)), false);
}

// Channel layout of a format: element size and count (RGB565 is handled on its own).
struct Layout {
  int32_t format;
  int elementSize;
  bool floating;
};

double Element(const uint8_t* inPixel, const Layout& inLayout, int inIndex) {
  const uint8_t* p = inPixel + inIndex * inLayout.elementSize;
  if (inLayout.floating && inLayout.elementSize == 4) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (inLayout.floating) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (inLayout.elementSize == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}

// Every served format against the maximum taken channel by channel over the block, at an odd
// size whose last column and row have only one pixel pair.
TEST(MaxDown, EachChannelIsTheBlockMaximum) {
  const Layout layouts[] = {{gfx::PixelFormat_RGBA, 1, false},     {gfx::PixelFormat_BGRA, 1, false},
                            {gfx::PixelFormat_RGB, 1, false},      {gfx::PixelFormat_BGR, 1, false},
                            {gfx::PixelFormat_YUV, 1, false},      {gfx::PixelFormat_UInt8, 1, false},
                            {gfx::PixelFormat_Alpha8, 1, false},   {gfx::PixelFormat_GreyAlpah8, 1, false},
                            {gfx::PixelFormat_UInt16, 2, false},   {gfx::PixelFormat_RGBA16, 2, false},
                            {gfx::PixelFormat_BGRA16, 2, false},   {gfx::PixelFormat_RGB16, 2, false},
                            {gfx::PixelFormat_BGR16, 2, false},    {gfx::PixelFormat_Float32, 4, true},
                            {gfx::PixelFormat_RGBA32f, 4, true},   {gfx::PixelFormat_RGB32f, 4, true},
                            {gfx::PixelFormat_2D32f, 4, true},     {gfx::PixelFormat_GreyAlpah32f, 4, true},
                            {gfx::PixelFormat_Double64, 8, true}};
  for (const Layout& layout : layouts) {
    const int w = 7, h = 5;
    gfx::Image image(w, h, layout.format);
    const int bytes = image.GetBytesPerPixel(), count = bytes / layout.elementSize;
    // Small finite values in every element, also for the floating formats.
    uint32_t state = uint32_t(layout.format) * 977u;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * count; ++i) {
        state = state * 1664525u + 1013904223u;
        uint8_t* p = image.GetWritableRow(y) + i * layout.elementSize;
        const int v = int((state >> 9) % 250);
        if (layout.floating && layout.elementSize == 4) {
          const float f = float(v) * 0.25f - 20.0f;
          std::memcpy(p, &f, 4);
        } else if (layout.floating) {
          const double d = double(v) * 0.125 - 9.0;
          std::memcpy(p, &d, 8);
        } else if (layout.elementSize == 2) {
          const uint16_t u = uint16_t(v * 261);
          std::memcpy(p, &u, 2);
        } else {
          *p = uint8_t(v);
        }
      }
    const gfx::Image half = MaxDown(image);
    ASSERT_EQ(half.GetWidth(), 4u) << layout.format;
    ASSERT_EQ(half.GetHeight(), 3u) << layout.format;
    EXPECT_EQ(half.GetFormat(), layout.format);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        for (int i = 0; i < count; ++i) {
          double expected = -1e300;
          for (int sy : {2 * y, std::min(2 * y + 1, h - 1)})
            for (int sx : {2 * x, std::min(2 * x + 1, w - 1)})
              expected = std::max(expected, Element(image.GetRow(sy) + sx * bytes, layout, i));
          EXPECT_EQ(Element(half.GetRow(y) + x * bytes, layout, i), expected)
              << "format " << layout.format << " at " << x << "," << y << " channel " << i;
        }
  }
}

// 5 x 5 gives 3 x 3: output row 2 reads source row 4 twice, output column 2 the two pixels of
// source column 4.
TEST(MaxDown, FiveByFiveRGB) {
  gfx::Image image(5, 5, gfx::PixelFormat_RGB);
  image.Clear();
  image.GetWritableRow(4)[3 * 4 + 0] = 200;  // (4, 4) red
  image.GetWritableRow(3)[3 * 4 + 1] = 90;   // (4, 3) green
  image.GetWritableRow(2)[3 * 1 + 2] = 70;   // (1, 2) blue
  image.GetWritableRow(3)[3 * 0 + 2] = 60;   // (0, 3) blue
  const gfx::Image half = MaxDown(image);
  ASSERT_EQ(half.GetWidth(), 3u);
  ASSERT_EQ(half.GetHeight(), 3u);
  const uint8_t expected[3][9] = {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 0, 70, 0, 0, 0, 0, 90, 0},
                                  {0, 0, 0, 0, 0, 0, 200, 0, 0}};
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(half.GetRow(y), expected[y], 9)) << "row " << y;
}

TEST(MaxDown, PackedFieldsAndSinglePixels) {
  gfx::Image rgb565(2, 2, gfx::PixelFormat_RGB565);
  const uint16_t words[4] = {0xF800, 0x07FF, 0x0000, 0x0821};
  std::memcpy(rgb565.GetWritableRow(0), words, 4);
  std::memcpy(rgb565.GetWritableRow(1), words + 2, 4);
  uint16_t out;
  std::memcpy(&out, MaxDown(rgb565).GetRow(0), 2);
  EXPECT_EQ(out, 0xFFFF);
  // Fields compare on their own: red 1 and 2, green 63 and 1, blue 31 and 2.
  const uint16_t mixed[2] = {uint16_t((1 << 11) | (63 << 5) | 2), uint16_t((2 << 11) | (1 << 5) | 31)};
  gfx::Image pair(2, 1, gfx::PixelFormat_RGB565);
  std::memcpy(pair.GetWritableRow(0), mixed, 4);
  std::memcpy(&out, MaxDown(pair).GetRow(0), 2);
  EXPECT_EQ(out, uint16_t((2 << 11) | (63 << 5) | 31));

  const gfx::Image one = testing::RandomImage(1, 1, gfx::PixelFormat_RGBA, 4);
  EXPECT_TRUE(testing::SamePixels(MaxDown(one), one));
}

TEST(MaxDown, FormatsWithoutAPixelClassGiveNothing) {
  for (const int32_t format : {gfx::PixelFormat_BGR32f, gfx::PixelFormat_BGRA32f, gfx::PixelFormat_RGBA5551, gfx::PixelFormat_RGBA4444,
                               gfx::PixelFormat_Int32, gfx::PixelFormat_YUY2, gfx::PixelFormat_RGB64f})
    EXPECT_EQ(DiffusionRunner::MakeMaxDownSource(gfx::MakeImageSource(gfx::Image(4, 4, format))), nullptr) << format;
  EXPECT_EQ(DiffusionRunner::MakeMaxDownSource(nullptr), nullptr);
}

// A clone reads the same rows; a source that hands out one row buffer still gives both rows.
TEST(MaxDown, ClonesAndChainedSources) {
  const gfx::Image image = testing::RandomImage(9, 6, gfx::PixelFormat_BGR, 8);
  gfx::ImageSourcePtr source = DiffusionRunner::MakeMaxDownSource(gfx::MakeImageSource(image));
  ASSERT_NE(source, nullptr);
  gfx::ImageSourcePtr clone = source->Clone();
  ASSERT_NE(clone, nullptr);
  const gfx::Image expected = MaxDown(image);
  EXPECT_TRUE(testing::SamePixels(gfx::RenderToImage(std::move(clone), false), expected));
  // Max-down of max-down: the inner source computes every row into its one buffer.
  const gfx::Image twice = gfx::RenderToImage(DiffusionRunner::MakeMaxDownSource(std::move(source)), false);
  EXPECT_TRUE(testing::SamePixels(twice, MaxDown(expected)));
}

}  // namespace
}  // namespace vek
