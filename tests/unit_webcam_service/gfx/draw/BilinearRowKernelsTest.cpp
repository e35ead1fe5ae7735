// The general upscaler's row kernels: the column form (a base pixel and a signed weight) against the
// fraction it stands for, and each AVX2 twin followed by the plain rest against the plain row on odd
// widths.
#include "unit_webcam_service/gfx/draw/BilinearRowKernels.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// One channel of a column with fraction f (0 to 65535) from p0 to p1, in the form the kernels take.
int ColumnForm(int p0, int p1, int f) {
  Bytes source = {uint8_t(p0), 0, 0, 0, uint8_t(p1), 0, 0, 0};
  const int32_t pair = 0;
  const int16_t weight[4] = {int16_t(f < 32768 ? f : f - 65536), 0, 0, 0};
  const int16_t second[4] = {int16_t(f < 32768 ? 0 : -1), 0, 0, 0};
  uint8_t out[4];
  ScaleRowAcross4Plain(source.data(), BilinearColumns{&pair, weight, second}, 1, out);
  return out[0];
}

TEST(BilinearRowKernels, ColumnFormIsTheFractionOfTheWay) {
  for (int f : {0, 1, 255, 32767, 32768, 32769, 43690, 65535}) {
    for (int p0 = 0; p0 < 256; p0 += 5) {
      for (int p1 = 0; p1 < 256; p1 += 3) {
        // floor(f (p1 - p0) / 65536) in exact integer arithmetic.
        const int64_t product = int64_t(f) * (p1 - p0);
        const int64_t step = product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
        ASSERT_EQ(ColumnForm(p0, p1, f), p0 + step) << "f " << f << " p0 " << p0 << " p1 " << p1;
      }
    }
  }
}

TEST(BilinearRowKernels, VectorTwinsMatchThePlainRows) {
  std::mt19937 random(11);
  for (int width : {1, 7, 31, 33, 63, 65, 97, 131}) {
    // Blending two rows of width x 4 bytes.
    Bytes a(size_t(4 * width)), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(random()), b[i] = uint8_t(random());
    for (int32_t frac : {0, 1, 21845, 32767, 32768, 50000, 65535}) {
      Bytes plain(a.size());
      BlendRowBytesPlain(a.data(), b.data(), frac, plain.data(), int32_t(a.size()));
      for (size_t i = 0; i < a.size(); ++i) {
        const int64_t product = int64_t(frac) * (b[i] - a[i]);
        const int64_t step = product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
        ASSERT_EQ(plain[i], a[i] + step) << "width " << width << " frac " << frac << " byte " << i;
      }
#if defined(__x86_64__)
      if (!CpuHasAVX2()) continue;
      Bytes twin(a.size());
      const int32_t done = BlendRowBytesAVX2(a.data(), b.data(), frac, twin.data(), int32_t(a.size()));
      EXPECT_EQ(done, int32_t(a.size()) / 32 * 32);
      BlendRowBytesPlain(a.data() + done, b.data() + done, frac, twin.data() + done, int32_t(a.size()) - done);
      EXPECT_EQ(twin, plain) << "width " << width << " frac " << frac;
#endif
    }
    // Scaling across: columns over a source row of width + 1 pixels, any pair and weight.
    Bytes source(size_t(4 * (width + 1)));
    for (uint8_t& v : source) v = uint8_t(random());
    std::vector<int32_t> pairs(static_cast<size_t>(width));
    std::vector<int16_t> weights(4 * size_t(width)), second(4 * size_t(width));
    for (int i = 0; i < width; ++i) {
      pairs[size_t(i)] = int32_t(random() % uint32_t(width)) * 4;
      // As the upscaler makes them: a negative weight from the second pixel, some edge columns
      // (the second pixel with no weight).
      const bool edge = random() % 8 == 0;
      const int16_t w = edge ? int16_t(0) : int16_t(random()), s = int16_t(edge || w < 0 ? -1 : 0);
      for (int c = 0; c < 4; ++c) weights[size_t(4 * i + c)] = w, second[size_t(4 * i + c)] = s;
    }
    const BilinearColumns columns{pairs.data(), weights.data(), second.data()};
    Bytes plain(size_t(4 * width), 0xA5);
    ScaleRowAcross4Plain(source.data(), columns, width, plain.data());
    for (int i = 0; i < width; ++i) {
      const uint8_t* p = source.data() + pairs[size_t(i)];
      const int w = weights[size_t(4 * i)];
      for (int c = 0; c < 3; ++c) {
        const int base = second[size_t(4 * i)] ? p[4 + c] : p[c];
        ASSERT_EQ(plain[size_t(4 * i + c)], uint8_t(base + ((w * (p[4 + c] - p[c])) >> 16))) << "column " << i;
      }
      ASSERT_EQ(plain[size_t(4 * i + 3)], 255);
    }
#if defined(__x86_64__)
    if (!CpuHasAVX2()) continue;
    Bytes twin(plain.size(), 0xA5);
    const int32_t done = ScaleRowAcross4AVX2(source.data(), columns, width, twin.data());
    EXPECT_EQ(done, width / 8 * 8);
    ScaleRowAcross4Plain(source.data(), BilinearColumns{pairs.data() + done, weights.data() + 4 * done, second.data() + 4 * done},
                         width - done, twin.data() + 4 * done);
    EXPECT_EQ(twin, plain) << "width " << width;
#endif
  }
}

TEST(BilinearRowKernels, ThreeByteColumnsAndTheirTwinOnOddWidths) {
  std::mt19937 random(13);
  for (int width : {1, 2, 7, 9, 10, 11, 17, 31, 33, 63, 65, 97, 131}) {
    // Columns over a source row of `pixels` three-byte pixels; the last pairs sit at its very end.
    const int pixels = width + 1;
    Bytes source(size_t(3 * pixels));
    for (uint8_t& v : source) v = uint8_t(random());
    std::vector<int32_t> pairs(static_cast<size_t>(width));
    std::vector<int16_t> weights(4 * size_t(width)), second(4 * size_t(width));
    for (int i = 0; i < width; ++i) {
      pairs[size_t(i)] = (i >= width - 3 ? pixels - 2 : int32_t(random() % uint32_t(pixels - 1))) * 3;
      const bool edge = random() % 8 == 0;
      const int16_t w = edge ? int16_t(0) : int16_t(random()), s = int16_t(edge || w < 0 ? -1 : 0);
      for (int c = 0; c < 4; ++c) weights[size_t(4 * i + c)] = w, second[size_t(4 * i + c)] = s;
    }
    const BilinearColumns columns{pairs.data(), weights.data(), second.data()};
    // One byte more than the row, which nothing may write.
    Bytes plain(size_t(3 * width) + 1, 0xA5);
    ScaleRowAcross3Plain(source.data(), columns, width, plain.data());
    for (int i = 0; i < width; ++i) {
      const uint8_t* p = source.data() + pairs[size_t(i)];
      const int w = weights[size_t(4 * i)];
      for (int c = 0; c < 3; ++c) {
        // The fraction of the way from p0 to p1 the weight stands for, floor(f (p1 - p0) / 65536).
        const int f = second[size_t(4 * i)] ? w + 65536 : w;
        const int64_t product = int64_t(f) * (p[3 + c] - p[c]);
        const int64_t step = product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
        ASSERT_EQ(plain[size_t(3 * i + c)], p[c] + step) << "width " << width << " column " << i;
      }
    }
    EXPECT_EQ(plain.back(), 0xA5);
#if defined(__x86_64__)
    if (!CpuHasAVX2()) continue;
    Bytes twin(plain.size(), 0xA5);
    const int32_t done = ScaleRowAcross3AVX2(source.data(), int32_t(source.size()), columns, width, twin.data());
    EXPECT_EQ(done % 8, 0);
    // The last three columns read at the row's end, where 8 bytes would pass it.
    EXPECT_LE(done, std::max(0, width - 3)) << "width " << width;
    ScaleRowAcross3Plain(source.data(), BilinearColumns{pairs.data() + done, weights.data() + 4 * done, second.data() + 4 * done},
                         width - done, twin.data() + 3 * done);
    EXPECT_EQ(twin, plain) << "width " << width;
#endif
  }
}

}  // namespace
}  // namespace vek::gfx
