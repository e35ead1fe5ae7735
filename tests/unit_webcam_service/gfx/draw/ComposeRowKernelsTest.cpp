// The compositing row of three-byte pixels: the plain row against the rule counted here, and the
// AVX2 twin followed by the plain rest against the plain row, on odd widths with mattes of runs of
// 0 and 255 (blocks the twin skips or copies) and of anything between.
#include "unit_webcam_service/gfx/draw/ComposeRowKernels.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ComposeRowKernels, PlainRowAndTwinFollowTheRuleOnOddWidths) {
  std::mt19937 random(29);
  // The identity and a curve that maps many matte values onto 0 and 255 (as the hard edge does).
  Bytes identity(256), steep(256);
  for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i), steep[size_t(i)] = uint8_t(std::clamp(10 * i - 1152, 0, 255));
  for (const Bytes* curve : {&identity, &steep}) {
    for (int width : {1, 15, 16, 17, 31, 47, 64, 97, 161}) {
      Bytes fg(size_t(3 * width)), dst(fg.size()), matte(static_cast<size_t>(width));
      for (uint8_t& v : fg) v = uint8_t(random());
      for (uint8_t& v : dst) v = uint8_t(random());
      // Runs of one kind: all 0, all 255, or mixed values.
      for (int x = 0; x < width;) {
        const int kind = int(random() % 3), run = 1 + int(random() % 40);
        for (int k = 0; k < run && x < width; ++k, ++x)
          matte[size_t(x)] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(random());
      }
      Bytes expected = dst;
      for (int x = 0; x < width; ++x) {
        const int a = (*curve)[matte[size_t(x)]];
        for (int c = 0; c < 3; ++c) {
          uint8_t& d = expected[size_t(3 * x + c)];
          const int g = fg[size_t(3 * x + c)];
          // d + floor(a (g - d) / 256), counted without shifts of negative numbers.
          const int product = a * (g - d);
          const int step = product >= 0 ? product / 256 : -((-product + 255) / 256);
          d = a == 0 ? d : a == 255 ? uint8_t(g) : uint8_t(d + step);
        }
      }
      Bytes plain = dst;
      plain.push_back(0xA5);
      ComposeRowRGB8Plain(plain.data(), fg.data(), matte.data(), width, curve->data());
      EXPECT_EQ(Bytes(plain.begin(), plain.end() - 1), expected) << "width " << width;
      EXPECT_EQ(plain.back(), 0xA5);
#if defined(__x86_64__)
      if (!CpuHasAVX2()) continue;
      Bytes twin = dst;
      twin.push_back(0xA5);
      const int done = ComposeRowRGB8AVX2(twin.data(), fg.data(), matte.data(), width, curve->data());
      EXPECT_EQ(done, width / 16 * 16);
      ComposeRowRGB8Plain(twin.data() + 3 * done, fg.data() + 3 * done, matte.data() + done, width - done,
                          curve->data());
      EXPECT_EQ(twin, plain) << "width " << width;
#endif
    }
  }
}

}  // namespace
}  // namespace vek::gfx
