#include "unit_webcam_service/gfx/filters/BufferBlur.h"
#include "unit_webcam_service/gfx/filters/BufferBlurKernels.h"
#include "unit_webcam_service/gfx/filters/RGBToHSL.h"

#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// The moving average as the rules read it: each channel along the rows into whole numbers, then down
// the columns, every window clipped to the buffer and divided by the samples it holds.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& inBytes, uint32_t inWidth, uint32_t inHeight,
                               uint32_t inStride, uint32_t inChannels, int inRx, int inRy) {
  std::vector<uint8_t> out(inBytes);
  const int w = int(inWidth), h = int(inHeight);
  for (uint32_t c = 0; c < inChannels; ++c) {
    std::vector<uint8_t> plane(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned sum = 0, n = 0;
        for (int k = std::max(0, x - inRx); k <= std::min(w - 1, x + inRx); ++k, ++n)
          sum += inBytes[size_t(y) * inStride + size_t(k) * inChannels + c];
        plane[size_t(y) * w + x] = uint8_t(sum / n);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned sum = 0, n = 0;
        for (int k = std::max(0, y - inRy); k <= std::min(h - 1, y + inRy); ++k, ++n) sum += plane[size_t(k) * w + x];
        out[size_t(y) * inStride + size_t(x) * inChannels + c] = uint8_t(sum / n);
      }
  }
  return out;
}

std::vector<uint8_t> Noise(size_t inSize, unsigned inSeed) {
  std::vector<uint8_t> bytes(inSize);
  std::mt19937 random(inSeed);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

TEST(BufferBlurTest, TheRowOfThePart) {
  const uint8_t row[] = {10, 20, 30, 40};
  uint8_t out[4] = {};
  ASSERT_TRUE(BoxBlurBuffer(6, 4, 1, 4, 4, 1, row, out, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{15, 20, 30, 35}));
}

TEST(BufferBlurTest, EqualsTheRulesInPlaceAndApart) {
  struct Case {
    int layout;
    uint32_t width, height, radiusX, radiusY;
    int expectedRx, expectedRy;  // after radii above half the extent are taken as (extent - 1) / 2
  };
  const Case cases[] = {{1, 17, 9, 1, 1, 1, 1},  {2, 17, 9, 2, 3, 2, 3}, {6, 17, 9, 0, 4, 0, 4},
                        {6, 16, 8, 8, 4, 8, 4},  {2, 6, 5, 5, 9, 2, 2},  {1, 1, 1, 3, 3, 0, 0},
                        {6, 40, 3, 12, 1, 12, 1}, {1, 4, 4, 2, 2, 2, 2}};
  for (const Case& c : cases) {
    const uint32_t channels = uint32_t(BufferLayoutChannels(c.layout));
    const uint32_t stride = c.width * channels + 5;  // padded rows keep their padding
    const std::vector<uint8_t> source = Noise(size_t(stride) * c.height, c.width * 31 + c.layout);
    const std::vector<uint8_t> expected =
        Reference(source, c.width, c.height, stride, channels, c.expectedRx, c.expectedRy);
    std::vector<uint8_t> apart(source.size(), 0xEE);
    ASSERT_TRUE(BoxBlurBufferXY(c.layout, c.width, c.height, stride, stride, c.radiusX, c.radiusY, source.data(),
                                apart.data(), nullptr));
    for (uint32_t y = 0; y < c.height; ++y) {
      EXPECT_TRUE(std::equal(apart.begin() + y * stride, apart.begin() + y * stride + c.width * channels,
                             expected.begin() + y * stride))
          << "layout " << c.layout << " width " << c.width << " row " << y;
      EXPECT_EQ(apart[y * stride + c.width * channels], 0xEE) << "padding written";
    }
    std::vector<uint8_t> inPlace = source;
    std::vector<uint8_t> scratch(size_t(c.width) * c.height);
    ASSERT_TRUE(BoxBlurBufferXY(c.layout, c.width, c.height, stride, stride, c.radiusX, c.radiusY, inPlace.data(),
                                inPlace.data(), scratch.data()));
    EXPECT_EQ(inPlace, expected) << "in place, layout " << c.layout;
    inPlace = source;
    ASSERT_TRUE(BoxBlurBufferXY(c.layout, c.width, c.height, stride, stride, c.radiusX, c.radiusY, inPlace.data(),
                                inPlace.data(), nullptr));
    EXPECT_EQ(inPlace, expected) << "in place without scratch, layout " << c.layout;
  }
}

TEST(BufferBlurTest, RefusalsTouchNothing) {
  std::vector<uint8_t> source(64, 9), out(64, 1);
  const std::vector<uint8_t> untouched = out;
  struct Case {
    int layout;
    uint32_t width, height, sourceStride, destinationStride;
    bool nullSource, nullDestination;
  };
  const Case cases[] = {{8, 4, 4, 16, 16, false, false}, {3, 4, 4, 16, 16, false, false},
                        {0, 4, 4, 16, 16, false, false}, {1, 0, 4, 16, 16, false, false},
                        {1, 4, 0, 16, 16, false, false}, {1, 4, 4, 15, 16, false, false},
                        {1, 4, 4, 16, 15, false, false}, {1, 4, 4, 16, 16, true, false},
                        {1, 4, 4, 16, 16, false, true}};
  for (const Case& c : cases) {
    EXPECT_FALSE(BoxBlurBuffer(c.layout, c.width, c.height, c.sourceStride, c.destinationStride, 1,
                               c.nullSource ? nullptr : source.data(), c.nullDestination ? nullptr : out.data(),
                               nullptr))
        << c.layout << " " << c.width << "x" << c.height;
    EXPECT_EQ(out, untouched);
  }
}

TEST(BufferBlurTest, LayoutsAndFlips) {
  const int expected[] = {1, 4, 3, 2, 2, 2, 1, 4, 3, 1, 1};
  for (int layout = 0; layout < 11; ++layout) EXPECT_EQ(BufferLayoutChannels(layout), expected[layout]) << layout;
  EXPECT_EQ(BufferLayoutChannels(-3), 1);

  // Three pixels of three bytes in rows of 11 bytes: the middle pixel and the padding stay.
  std::vector<uint8_t> bytes(11 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  std::vector<uint8_t> flipped = bytes;
  ASSERT_TRUE(FlipBufferX(8, 3, 3, 11, flipped.data()));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(flipped[y * 11 + x * 3 + k], bytes[y * 11 + (2 - x) * 3 + k]);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(flipped[y * 11 + 9], bytes[y * 11 + 9]);

  flipped = bytes;
  ASSERT_TRUE(FlipBufferY(5, 4, 3, 11, flipped.data()));  // two bytes a pixel: 8 of the 11 move
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 11; ++i) EXPECT_EQ(flipped[y * 11 + i], bytes[(i < 8 ? 2 - y : y) * 11 + i]) << y << "," << i;

  // Even sizes swap everything; twice is the identity.
  std::vector<uint8_t> even = bytes;
  ASSERT_TRUE(FlipBufferX(1, 2, 2, 11, even.data()));
  ASSERT_TRUE(FlipBufferX(1, 2, 2, 11, even.data()));
  EXPECT_EQ(even, bytes);

  EXPECT_FALSE(FlipBufferX(1, 2, 2, 8, nullptr));
  EXPECT_FALSE(FlipBufferY(1, 2, 2, 8, nullptr));
  EXPECT_FALSE(FlipBufferY(1, 3, 2, 11, flipped.data()));  // rows of 12 bytes 11 apart
}

// The column step's vector twin and the plain row give the same sums and bytes on rows of every
// width up to 300, for whole and clipped windows, with and without rows entering and leaving;
// nothing past the row is written (guards follow it).
TEST(BufferBlurTest, ColumnStepTwinMatchesThePlainRow) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  constexpr size_t kGuard = 24;
  std::mt19937 random(11);
  for (uint32_t width = 1; width <= 300; ++width) {
    for (const uint32_t count : {2u, 3u, 5u, 9u, 41u}) {
      for (const int edges : {0, 1, 2, 3}) {
        std::vector<uint8_t> entering(width), leaving(width);
        std::vector<uint32_t> sums(width + kGuard, 0xDEADu);
        for (uint32_t x = 0; x < width; ++x) {
          entering[x] = uint8_t(random());
          leaving[x] = uint8_t(random());
          // A sum of count - 1 samples holding the leaving one, the entering one still to come.
          sums[x] = leaving[x] + uint32_t(random() % (255 * (count - 2) + 1));
        }
        const uint8_t* in = edges & 1 ? entering.data() : nullptr;
        const uint8_t* out = edges & 2 ? leaving.data() : nullptr;
        std::vector<uint32_t> plainSums = sums, twinSums = sums;
        std::vector<uint8_t> plainRow(width + kGuard, 0xA5), twinRow = plainRow;
        BlurColumnStepPlain(plainSums.data(), in, out, count, plainRow.data(), 0, width);
        const uint32_t done = BlurColumnStepAVX2(twinSums.data(), in, out, count, twinRow.data(), width);
        ASSERT_EQ(done, width / 8 * 8) << width;
        BlurColumnStepPlain(twinSums.data(), in, out, count, twinRow.data(), done, width);
        ASSERT_EQ(twinSums, plainSums) << width << " count " << count << " edges " << edges;
        ASSERT_EQ(twinRow, plainRow) << width << " count " << count << " edges " << edges;
        for (size_t i = width; i < twinRow.size(); ++i) ASSERT_EQ(twinRow[i], 0xA5) << width;
        for (size_t i = width; i < twinSums.size(); ++i) ASSERT_EQ(twinSums[i], 0xDEADu) << width;
      }
    }
  }
}

TEST(RGBToHSLTest, ThePartsExamplesAndEveryGrey) {
  struct Case {
    std::array<uint8_t, 3> rgb, hsl;
  };
  const Case cases[] = {{{255, 0, 0}, {0, 255, 127}},   {{0, 255, 0}, {85, 255, 127}},
                        {{0, 0, 255}, {170, 255, 127}}, {{255, 0, 255}, {212, 255, 127}},
                        {{200, 100, 50}, {14, 153, 125}}, {{128, 128, 128}, {0, 0, 128}}};
  for (const Case& c : cases) {
    uint8_t h = 1, s = 1, l = 1;
    RGBToHSL(c.rgb[0], c.rgb[1], c.rgb[2], h, s, l);
    EXPECT_EQ((std::array<uint8_t, 3>{h, s, l}), c.hsl) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
  }
  for (int v = 0; v < 256; ++v) {
    uint8_t h = 1, s = 1, l = 1;
    RGBToHSL(uint8_t(v), uint8_t(v), uint8_t(v), h, s, l);
    EXPECT_EQ(h, 0) << v;
    EXPECT_EQ(s, 0) << v;
    EXPECT_EQ(l, v) << v;
  }
}

}  // namespace
}  // namespace vek::gfx
