#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "unit_webcam_service/playtime/depth/occlusion/OcclusionMethods.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

using Map = std::vector<std::vector<int>>;

Map ToMap(const Image& inImage) {
  Map map(inImage.GetHeight(), std::vector<int>(inImage.GetWidth()));
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x) map[y][x] = inImage.GetRow(int(y))[x];
  return map;
}

Image FromMap(const Map& inMap) {
  Image image(uint32_t(inMap[0].size()), uint32_t(inMap.size()), PixelFormat_UInt8);
  for (size_t y = 0; y < inMap.size(); ++y)
    for (size_t x = 0; x < inMap[0].size(); ++x) image.GetWritableRow(int(y))[x] = uint8_t(inMap[y][x]);
  return image;
}

// A one-row frame from a list of colours.
Image Row(const std::vector<std::array<uint8_t, 3>>& inColours) {
  Image row(uint32_t(inColours.size()), 1, PixelFormat_RGB);
  for (size_t x = 0; x < inColours.size(); ++x) std::memcpy(row.GetWritableRow(0) + 3 * x, inColours[x].data(), 3);
  return row;
}

std::vector<int> RunRow(const Image& inRow, int inMethod) {
  Image out;
  EXPECT_TRUE(ProcessOcclusion(inRow, out, inMethod));
  return ToMap(out)[0];
}

int Sad(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Method 0 written out from the rules: spans of at most 16 along rows (raise 16, lower 4) and
// columns (raise 8, lower 2), coarse to fine over a 2 x 2 reduced pyramid.
void ReferenceSpans(const Image& inColour, Map& ioOut, bool inColumns, int inRaise, int inLower) {
  const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
  const int lines = inColumns ? w : h, length = inColumns ? h : w;
  auto pixel = [&](int line, int i) {
    return inColumns ? inColour.GetRow(i) + 3 * line : inColour.GetRow(line) + 3 * i;
  };
  auto value = [&](int line, int i) -> int& { return inColumns ? ioOut[size_t(i)][size_t(line)] : ioOut[size_t(line)][size_t(i)]; };
  for (int line = 0; line < lines; ++line) {
    std::vector<bool> flagged(size_t(length), false);
    for (int k = 0; k < length; ++k) {
      if (flagged[size_t(k)]) continue;
      int match = -1;
      for (int m = std::min(k + 16, length - 1); m > k; --m)
        if (Sad(pixel(line, m), pixel(line, k)) < 32) {
          match = m;
          break;
        }
      if (match <= k + 1) continue;
      for (int c = k + 1; c < match; ++c) {
        if (Sad(pixel(line, c), pixel(line, k)) < 32) {
          flagged[size_t(c)] = true;
          value(line, c) = std::max(0, value(line, c) - inLower);
        } else {
          value(line, c) = std::min(255, value(line, c) + inRaise);
        }
      }
    }
  }
}

Map ReferenceMethod0(const Image& inImage) {
  Image colours[4] = {inImage};
  for (int level = 1; level < 4; ++level) {
    colours[level] = Image(colours[level - 1].GetWidth() / 2, colours[level - 1].GetHeight() / 2, PixelFormat_RGB);
    EXPECT_TRUE(DownscaleRGB(colours[level - 1], colours[level]));
  }
  Map out(colours[3].GetHeight(), std::vector<int>(colours[3].GetWidth(), 0));
  for (int level = 3; level >= 0; --level) {
    if (level < 3) {
      Image finer(colours[level].GetWidth(), colours[level].GetHeight(), PixelFormat_UInt8);
      EXPECT_TRUE(BlitImage(FromMap(out), finer, 1));
      out = ToMap(finer);
      ReferenceSpans(colours[level], out, true, 8, 2);
    }
    ReferenceSpans(colours[level], out, false, 16, 4);
  }
  return out;
}

// Method 17 written out from the rules, on one thread.
Map ReferenceMethod17(const Image& inImage) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  Map out(size_t(h), std::vector<int>(size_t(w), 0));
  const int step = std::max(1, w / 40), reach = w / 6;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    std::vector<int> scores(size_t(w), 0);
    uint8_t run[3] = {255, 255, 0};
    for (int i = 10; i <= w - 11; ++i) {
      const uint8_t* p = row + 3 * i;
      if (Sad(p, run) <= 3) {
        scores[size_t(i)] = scores[size_t(i - 1)];
        continue;
      }
      std::memcpy(run, p, 3);
      const int t = std::min(w - i - 1, std::min(i, reach));
      int a = 0;
      if (t >= 11)
        for (int v = 10; v < t; v += step)
          a = std::max(a, std::min(Sad(p, row + 3 * (i - v)), Sad(p, row + 3 * (i + v))) -
                              Sad(row + 3 * (i - v), row + 3 * (i + v)));
      scores[size_t(i)] = std::min(2 * a, 255) / 4;
    }
    for (int x = 0; x < w; ++x) {
      if (x == 0 || x == w - 1) {
        out[size_t(y)][size_t(x)] = scores[size_t(x)];
        continue;
      }
      int three[3] = {scores[size_t(x - 1)], scores[size_t(x)], scores[size_t(x + 1)]};
      std::sort(three, three + 3);
      out[size_t(y)][size_t(x)] = three[1];
    }
  }
  for (int y = 1; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[size_t(y)][size_t(x)] = std::max(out[size_t(y)][size_t(x)], (out[size_t(y - 1)][size_t(x)] * 240) >> 8);
  int64_t sum = 0;
  for (const auto& row : out)
    for (int v : row) sum += v;
  const int64_t mean = (sum + int64_t(w) * h / 2) / (int64_t(w) * h);
  for (auto& row : out)
    for (int& v : row) v = int(std::clamp<int64_t>(v - mean + 128, 0, 255));
  return out;
}

class OcclusionWorkers : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, GetParam()); }
};

// Methods 0 and 17 give the maps of the rules whatever the number of workers.
TEST_P(OcclusionWorkers, CoffeeMapsMatchTheRules) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kCoffee, 320, 180);
  ASSERT_TRUE(photo.IsValid());
  Image out;
  ASSERT_TRUE(ProcessOcclusion(photo, out, 17));
  EXPECT_EQ(ToMap(out), ReferenceMethod17(photo));
  ASSERT_TRUE(ProcessOcclusion(photo, out, 0));
  EXPECT_EQ(ToMap(out), ReferenceMethod0(photo));
  // The pyramid is kept between calls, also across a change of size.
  const Image smaller = testing::LoadPhotoRGB(vek::testing::data::kCoffee, 203, 97);
  ASSERT_TRUE(ProcessOcclusion(smaller, out, 0));
  EXPECT_EQ(ToMap(out), ReferenceMethod0(smaller));
  ASSERT_TRUE(ProcessOcclusion(photo, out, 0));
  EXPECT_EQ(ToMap(out), ReferenceMethod0(photo));
}

INSTANTIATE_TEST_SUITE_P(Pools, OcclusionWorkers, ::testing::Values(1u, 8u));

TEST(Occlusion, UniformImageIsZeroWithMethod0) {
  Image out;
  ASSERT_TRUE(ProcessOcclusion(MakeRGB(64, 48, 90, 120, 30), out, 0));
  EXPECT_EQ(ToMap(out), Map(48, std::vector<int>(64, 0)));
}

TEST(Occlusion, HorizontalPassRaisesALoneDarkPixelBy16) {
  Image frame = MakeRGB(50, 1, 200, 200, 200);
  SetPixel(frame, 25, 0, 10, 10, 10);
  Image out(50, 1, PixelFormat_UInt8);
  out.Clear();
  // Level 3 of method 0 runs the horizontal pass alone.
  kOcclusionMethods[0].mPass({&frame, &out, 3, 8});
  std::vector<int> expected(50, 0);
  expected[25] = 16;
  EXPECT_EQ(ToMap(out)[0], expected);
}

TEST(Occlusion, Method17OnNarrowImagesIs128) {
  for (const int width : {20, 21}) {
    Image frame = MakeRGB(width, 5, 0, 0, 0);
    for (int x = 0; x < width; x += 2) SetPixel(frame, x, 2, 250, 10, 10);
    Image out;
    ASSERT_TRUE(ProcessOcclusion(frame, out, 17));
    EXPECT_EQ(ToMap(out), Map(5, std::vector<int>(size_t(width), 128))) << width;
  }
}

TEST(Occlusion, RefusesOtherMethodsAndImages) {
  const Image frame = MakeRGB(30, 4, 1, 2, 3);
  Image kept(7, 3, PixelFormat_UInt8);
  kept.Clear();
  for (const int method : {-1, 18, 1000}) {
    EXPECT_FALSE(ProcessOcclusion(frame, kept, method)) << method;
    EXPECT_EQ(kept.GetWidth(), 7u);
    EXPECT_EQ(GetOcclusionMethodName(method), nullptr);
  }
  Image grey(30, 4, PixelFormat_UInt8);
  EXPECT_FALSE(ProcessOcclusion(grey, kept, 0));
  EXPECT_FALSE(ProcessOcclusion(Image(), kept, 0));
  EXPECT_EQ(kept.GetWidth(), 7u);
  EXPECT_STREQ(GetOcclusionMethodName(0), "ProcessOcclusionMultiPhaseSpanning2D");
  EXPECT_STREQ(GetOcclusionMethodName(16), "ProcessOcclusionHistogramDirect");
  EXPECT_STREQ(GetOcclusionMethodName(17), "ProcessOcclusionWorker");
}

constexpr std::array<uint8_t, 3> kLight = {200, 200, 200};
constexpr std::array<uint8_t, 3> kDark = {20, 20, 20};

TEST(OcclusionVariants, RowGoldens) {
  // 6: the dark pair between two lights is raised by 16.
  EXPECT_EQ(RunRow(Row({kLight, kDark, kDark, kLight}), 6), (std::vector<int>{0, 16, 16, 0}));
  // 10: two equal steps make a tent at 255 between them; a single step gives 0.
  const std::array<uint8_t, 3> mid = {110, 110, 110};
  EXPECT_EQ(RunRow(Row({kDark, kDark, mid, mid, mid, kLight, kLight}), 10), (std::vector<int>{0, 0, 255, 255, 255, 0, 0}));
  EXPECT_EQ(RunRow(Row({kDark, kDark, kLight, kLight}), 10), (std::vector<int>{0, 0, 0, 0}));
  // 12: two runs, each painted with its grey mean.
  const std::array<uint8_t, 3> a = {10, 20, 30}, b = {100, 110, 121};
  EXPECT_EQ(RunRow(Row({a, a, a, b, b, b}), 12), (std::vector<int>{20, 20, 20, 110, 110, 110}));
  // 14: start 0 light; 1 dark (SAD 540, capped weight 1); 3 light matches: column 1 gains 32.
  EXPECT_EQ(RunRow(Row({kLight, kDark, kLight, kLight}), 14), (std::vector<int>{0, 32, 0, 0}));
}

// One-row frames have no coarser levels, so the multi-phase methods run their pass once at scale 1.
TEST(OcclusionVariants, SingleLevelGoldens) {
  // 3: each start raises the columns up to its nearest match not raised yet in the row.
  EXPECT_EQ(RunRow(Row({kLight, kDark, kLight, kDark, kLight}), 3), (std::vector<int>{0, 16, 16, 16, 0}));
  // 4, from 128: between +9, the start -9, matching neighbours of start and match -2.
  EXPECT_EQ(RunRow(Row({kLight, kDark, kDark, kLight, kLight}), 4), (std::vector<int>{119, 128, 135, 117, 124}));
  // 5: between +9 when the match is within 7 columns.
  EXPECT_EQ(RunRow(Row({kLight, kDark, kDark, kLight}), 5), (std::vector<int>{0, 9, 9, 0}));
  std::vector<std::array<uint8_t, 3>> far(9, kDark);
  far.front() = kLight;
  far.back() = kLight;
  EXPECT_EQ(RunRow(Row(far), 5), std::vector<int>(9, 0));
  // 13: the light match 3 columns on has e = 1; the darks are far from light (f^2 capped at 1).
  EXPECT_EQ(RunRow(Row({kLight, kDark, kDark, kLight}), 13), (std::vector<int>{0, 1, 1, 0}));
}

TEST(OcclusionVariants, Method9RemembersThreeColours) {
  const std::array<uint8_t, 3> a = {200, 40, 40}, b = {40, 200, 40}, c = {40, 40, 200}, d = {200, 200, 40};
  EXPECT_EQ(RunRow(Row({a, b, b, a}), 9), (std::vector<int>{0, 64, 64, 0}));
  EXPECT_EQ(RunRow(Row({a, b, c, a}), 9), (std::vector<int>{0, 64, 64, 0}));
  // A fourth colour pushes the first out of the ring: its return is not seen.
  EXPECT_EQ(RunRow(Row({a, b, c, d, a}), 9), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(OcclusionVariants, Method8ReachesBack63Columns) {
  for (const int back : {63, 64}) {
    std::vector<std::array<uint8_t, 3>> colours(size_t(back + 1), kDark);
    colours.front() = kLight;
    colours.back() = kLight;
    const std::vector<int> out = RunRow(Row(colours), 8);
    for (int x = 0; x <= back; ++x) EXPECT_EQ(out[size_t(x)], back == 63 && x > 0 && x < back ? 32 : 0) << back << " " << x;
  }
}

TEST(OcclusionVariants, Method11And15And16OnARowOfTwoColours) {
  const auto colours = std::vector<std::array<uint8_t, 3>>{kLight, kDark, kDark, kLight};
  // 11: light reappears 3 columns on: the darks take max(16, 0 + 1).
  EXPECT_EQ(RunRow(Row(colours), 11), (std::vector<int>{0, 16, 16, 0}));
  // 15: from 128 the darks rise by 16; the lights at both ends fall by 16.
  EXPECT_EQ(RunRow(Row(colours), 15), (std::vector<int>{112, 144, 144, 112}));
  // 16: each dark pixel between raises the dark code (128 < 128 + 8): 130; the light code then
  // falls by 3 - 0 - 2 = 1 to 127.
  EXPECT_EQ(RunRow(Row(colours), 16), (std::vector<int>{127, 130, 130, 127}));
}

TEST(OcclusionVariants, Method7BlursAPrivateCopy) {
  Image frame = MakeRGB(40, 6, 200, 200, 200);
  for (int y = 0; y < 6; ++y) SetPixel(frame, 20, y, 0, 0, 0);
  const Image shared = frame;  // another holder of the same pixels
  const Map before = [&] {
    Map m(6, std::vector<int>(120));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 120; ++x) m[size_t(y)][size_t(x)] = shared.GetRow(y)[x];
    return m;
  }();
  Image out;
  ASSERT_TRUE(ProcessOcclusion(frame, out, 7));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(frame.GetRow(y)[x], before[size_t(y)][size_t(x)]);
  // The blurred dark column spreads over 19..21 and those are raised; the far columns are not.
  EXPECT_GT(out.GetRow(3)[20], 0);
  EXPECT_EQ(out.GetRow(3)[5], 0);
}

// Sizes beyond the original 1,024-entry buffers are served in both directions.
TEST(OcclusionVariants, EveryMethodServesLargeImages) {
  Image wide = MakeRGB(1100, 3, 200, 200, 200);
  for (int y = 0; y < 3; ++y) {
    SetPixel(wide, 1050, y, 0, 0, 0);
    SetPixel(wide, 1051, y, 0, 0, 0);
  }
  Image tall = MakeRGB(3, 1100, 200, 200, 200);
  for (int x = 0; x < 3; ++x) SetPixel(tall, x, 1050, 0, 0, 0);
  for (int method = 0; method < kOcclusionMethodCount; ++method) {
    Image out;
    ASSERT_TRUE(ProcessOcclusion(wide, out, method)) << method;
    ASSERT_TRUE(ProcessOcclusion(tall, out, method)) << method;
  }
  Image out;
  ASSERT_TRUE(ProcessOcclusion(wide, out, 6));
  EXPECT_EQ(out.GetRow(1)[1050], 16);
  EXPECT_EQ(out.GetRow(1)[1051], 16);
  EXPECT_EQ(out.GetRow(1)[1049], 0);
  // Method 1 walks columns: the dark row of the tall image is raised by 16 at level 0.
  ASSERT_TRUE(ProcessOcclusion(tall, out, 1));
  EXPECT_GE(out.GetRow(1050)[1], 16);
  EXPECT_EQ(out.GetRow(10)[1], 0);
}

}  // namespace
}  // namespace vek::gfx
