#include "unit_webcam_service/output/filters/ColourRebalanceFilter.h"

#include "tests/support/HeldPool.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

using vek::gfx::ColourRebalanceFilter;
using vek::gfx::CreateColourRebalanceFilter;
using vek::gfx::Image;

struct Rgb {
  uint8_t r, g, b;
};

// Pixels are stored blue, green, red (and alpha).
void Put(Image& ioImage, int inX, int inY, Rgb inColour, uint8_t inAlpha = 255) {
  uint8_t* p = ioImage.GetWritableRow(inY) + inX * ioImage.GetBytesPerPixel();
  p[0] = inColour.b;
  p[1] = inColour.g;
  p[2] = inColour.r;
  if (ioImage.GetBytesPerPixel() == 4) p[3] = inAlpha;
}

Rgb At(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + inX * inImage.GetBytesPerPixel();
  return {p[2], p[1], p[0]};
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, Rgb inColour) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) Put(image, x, y, inColour);
  return image;
}

Image Matte(int inWidth, int inHeight, uint8_t inValue) {
  Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(matte.GetWritableRow(y), inValue, size_t(inWidth));
  return matte;
}

// The foreground of the golden case: two colours in equal parts (rows 0-7 and 8-15), all person.
Image GoldenForeground(int32_t inFormat) {
  Image image(16, 16, inFormat);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) Put(image, x, y, y < 8 ? Rgb{40, 90, 160} : Rgb{120, 200, 60});
  return image;
}

// Its background: three light rows and a dark bottom row, which counts 9 times ((3 - 2) x 16 / 2 + 1).
Image GoldenBackground(int32_t inFormat) {
  Image image(8, 4, inFormat);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) Put(image, x, y, y < 3 ? Rgb{200, 180, 100} : Rgb{30, 60, 90});
  return image;
}

class RebalanceTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, unsigned(GetParam())); }
};

TEST(RebalanceFactoryTest, OnlyBlueGreenRedFormats) {
  for (int type : {vek::gfx::PixelFormat_BGR, vek::gfx::PixelFormat_BGRA}) {
    std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(type));
    EXPECT_NE(filter, nullptr) << type;
  }
  for (int type : {0, int(vek::gfx::PixelFormat_RGBA), int(vek::gfx::PixelFormat_RGB), int(vek::gfx::PixelFormat_UInt8), 99}) {
    std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(type));
    EXPECT_EQ(filter, nullptr) << type;
  }
}

TEST(RebalanceFactoryTest, NoCurvesBeforeAnAnalysis) {
  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  Image curves;
  EXPECT_FALSE(filter->GetCurves(curves));
  ASSERT_EQ(curves.GetFormat(), vek::gfx::PixelFormat_RGB);
  ASSERT_EQ(curves.GetWidth(), 256u);
  ASSERT_EQ(curves.GetHeight(), 1u);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(curves.GetRow(0)[v * 3 + c], v);
}

// Curves computed from the formulas by an independent script: full sampling (flag 1), strength
// 0.6 and channel mix 0.2 (the service's values), and strength 1 with no mixing.
TEST_P(RebalanceTest, GoldenCurves) {
  struct Case {
    float mStrength;
    float mMix;
    std::vector<std::pair<int, Rgb>> mEntries;
  };
  const Case cases[] = {
      {0.6f, 0.2f,
       {{0, {0, 0, 0}},
        {40, {30, 28, 30}},
        {60, {48, 45, 48}},
        {90, {78, 74, 77}},
        {120, {109, 105, 108}},
        {160, {152, 149, 151}},
        {200, {197, 195, 196}},
        {255, {255, 255, 255}}}},
      // Green and blue entries below their foreground low points (76 and 60) are 0.
      {1.0f, 1.0f,
       {{0, {0, 0, 0}},
        {40, {30, 0, 0}},
        {60, {50, 0, 76}},
        {90, {84, 60, 81}},
        {120, {120, 70, 99}},
        {160, {169, 108, 144}},
        {200, {220, 185, 212}},
        {255, {255, 255, 255}}}},
  };
  for (int32_t format : {vek::gfx::PixelFormat_BGR, vek::gfx::PixelFormat_BGRA}) {
    for (const Case& c : cases) {
      std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(format));
      Image image = GoldenForeground(format);
      ASSERT_TRUE(filter->Analyse(image, Matte(16, 16, 200), GoldenBackground(format), c.mStrength, c.mMix, 1));
      Image curves;
      ASSERT_TRUE(filter->GetCurves(curves));
      for (const auto& [v, rgb] : c.mEntries) {
        const uint8_t* entry = curves.GetRow(0) + v * 3;
        EXPECT_NEAR(entry[0], rgb.r, 1) << "red at " << v << " strength " << c.mStrength;
        EXPECT_NEAR(entry[1], rgb.g, 1) << "green at " << v << " strength " << c.mStrength;
        EXPECT_NEAR(entry[2], rgb.b, 1) << "blue at " << v << " strength " << c.mStrength;
      }
    }
  }
}

TEST_P(RebalanceTest, StrengthZeroIsTheIdentityAndEqualStatisticsKeepTheEnds) {
  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  Image image = GoldenForeground(vek::gfx::PixelFormat_BGR);
  const Image matte = Matte(16, 16, 200);
  ASSERT_TRUE(filter->Analyse(image, matte, GoldenBackground(vek::gfx::PixelFormat_BGR), 0.0f, 0.2f, 1));
  Image curves;
  ASSERT_TRUE(filter->GetCurves(curves));
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(curves.GetRow(0)[v * 3 + c], v) << v;

  // The frame as its own background (both sampled fully, so the histories are identical; the
  // background rows weigh differently, so use one row): exponents 1, lows and highs kept.
  Image row = Filled(32, 1, vek::gfx::PixelFormat_BGR, {0, 0, 0});
  for (int x = 0; x < 32; ++x) Put(row, x, 0, {uint8_t(50 + x * 4), uint8_t(20 + x * 6), uint8_t(100 + x * 3)});
  Image copy = row;
  copy.MakeWritable();
  ASSERT_TRUE(filter->Analyse(row, Matte(32, 1, 255), copy, 1.0f, 1.0f, 1 | 32));
  ASSERT_TRUE(filter->GetCurves(curves));
  // The low point is the smallest value; the high point the last one at or under 95 %.
  const int lows[3] = {50, 20, 100}, highs[3] = {50 + 30 * 4 - 1, 20 + 30 * 6 - 1, 100 + 30 * 3 - 1};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(curves.GetRow(0)[lows[c] * 3 + c], lows[c]) << c;
    EXPECT_EQ(curves.GetRow(0)[highs[c] * 3 + c], highs[c]) << c;
    for (int v = lows[c]; v <= highs[c]; ++v) EXPECT_NEAR(curves.GetRow(0)[v * 3 + c], v, 1) << c << " " << v;
  }
}

TEST_P(RebalanceTest, BadInputsGiveFalseAndChangeNothing) {
  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  const Image background = GoldenBackground(vek::gfx::PixelFormat_BGR);
  Image image = GoldenForeground(vek::gfx::PixelFormat_BGR);
  ASSERT_TRUE(filter->Analyse(image, Matte(16, 16, 200), background, 0.6f, 0.2f, 0));
  ASSERT_TRUE(filter->Apply(image, Matte(16, 16, 200)));

  Image empty;
  EXPECT_FALSE(filter->Analyse(empty, Matte(16, 16, 200), background, 0.6f, 0.2f, 0));
  EXPECT_FALSE(filter->Apply(image, Matte(16, 16, 200)));  // the failed analysis cleared the curves
  Image curves;
  EXPECT_FALSE(filter->GetCurves(curves));

  const Image before = GoldenForeground(vek::gfx::PixelFormat_BGR);
  Image frame = before;
  frame.MakeWritable();
  EXPECT_FALSE(filter->Analyse(frame, Matte(16, 15, 200), background, 0.6f, 0.2f, 0));
  EXPECT_FALSE(filter->Analyse(frame, Matte(16, 16, 200), Image(), 0.6f, 0.2f, 0));
  EXPECT_FALSE(filter->Apply(frame, Matte(16, 16, 200)));
  ASSERT_TRUE(filter->Analyse(frame, Matte(16, 16, 200), background, 0.6f, 0.2f, 0));
  EXPECT_FALSE(filter->Apply(frame, Matte(15, 16, 200)));
  EXPECT_FALSE(filter->Apply(empty, Matte(16, 16, 200)));
  for (int y = 0; y < 16; ++y)
    ASSERT_EQ(std::memcmp(frame.GetRow(y), before.GetRow(y), 16 * 3), 0) << "row " << y;
}

// Two foreground samples (columns 0 and 4 of row 0 under sparse sampling), then frames without
// foreground: the history decays by 0.95 for each of the k = min(workers, 4) gathering workers, and
// analyses succeed while 2 x 0.95^(k n) >= 1.
TEST_P(RebalanceTest, DecayedHistoryCarriesFramesWithoutForeground) {
  const int workers = GetParam();
  const int k = workers >= 2 ? std::min(workers, 4) : 1;
  int lastTrue = 0;  // the largest n with 2 x 0.95^(k n) >= 1
  while (2 * std::pow(0.95, k * (lastTrue + 1)) >= 1) ++lastTrue;

  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  const Image background = GoldenBackground(vek::gfx::PixelFormat_BGR);
  Image image = Filled(8, 8, vek::gfx::PixelFormat_BGR, {90, 90, 90});
  const Image none = Matte(8, 8, 115);  // at the threshold: not the person
  EXPECT_FALSE(filter->Analyse(image, none, background, 0.6f, 0.2f, 0)) << "no foreground anywhere yet";

  filter.reset(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  Image two = none;
  two.MakeWritable();
  two.GetWritableRow(0)[0] = 116;
  two.GetWritableRow(0)[4] = 116;
  two.GetWritableRow(1)[1] = 255;  // not sampled
  ASSERT_TRUE(filter->Analyse(image, two, background, 0.6f, 0.2f, 0));
  for (int n = 1; n <= lastTrue; ++n) EXPECT_TRUE(filter->Analyse(image, none, background, 0.6f, 0.2f, 0)) << n;
  EXPECT_FALSE(filter->Analyse(image, none, background, 0.6f, 0.2f, 0)) << lastTrue + 1;
  // A restart of the foreground history forgets it at once.
  filter.reset(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  ASSERT_TRUE(filter->Analyse(image, two, background, 0.6f, 0.2f, 0));
  EXPECT_FALSE(filter->Analyse(image, none, background, 0.6f, 0.2f, 16));
}

TEST_P(RebalanceTest, KeepingTheBackgroundGathersNone) {
  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
  Image image = GoldenForeground(vek::gfx::PixelFormat_BGR);
  const Image matte = Matte(16, 16, 200);
  // On the first analysis both histories restart: a kept background leaves the background empty.
  EXPECT_FALSE(filter->Analyse(image, matte, GoldenBackground(vek::gfx::PixelFormat_BGR), 0.6f, 0.2f, 4));
  ASSERT_TRUE(filter->Analyse(image, matte, GoldenBackground(vek::gfx::PixelFormat_BGR), 0.6f, 0.2f, 0));
  Image first;
  ASSERT_TRUE(filter->GetCurves(first));
  // Later a kept background keeps its history whatever background is passed.
  ASSERT_TRUE(filter->Analyse(image, matte, Filled(8, 8, vek::gfx::PixelFormat_BGR, {5, 250, 5}), 0.6f, 0.2f, 4 | 16));
  Image kept;
  ASSERT_TRUE(filter->GetCurves(kept));
  // The same statistics up to rounding: the foreground restarted on the same frame.
  for (int i = 0; i < 768; ++i) EXPECT_NEAR(first.GetRow(0)[i], kept.GetRow(0)[i], 1) << i;
}

TEST_P(RebalanceTest, ApplyRecoloursOnlyAboveTheThresholdAndKeepsAlpha) {
  std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGRA));
  Image image = GoldenForeground(vek::gfx::PixelFormat_BGRA);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.GetWritableRow(y)[x * 4 + 3] = uint8_t(x * 16 + y);
  Image matte = Matte(16, 16, 200);
  ASSERT_TRUE(filter->Analyse(image, matte, GoldenBackground(vek::gfx::PixelFormat_BGRA), 1.0f, 1.0f, 1));
  Image curves;
  ASSERT_TRUE(filter->GetCurves(curves));
  filter->SetMaskThreshold(150);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) matte.GetWritableRow(y)[x] = x < 8 ? 150 : 151;
  const Image before = image;
  Image frame = image;
  ASSERT_TRUE(filter->Apply(frame, matte));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgb was = At(before, x, y), now = At(frame, x, y);
      EXPECT_EQ(frame.GetRow(y)[x * 4 + 3], uint8_t(x * 16 + y));
      if (x < 8) {
        EXPECT_EQ(now.r, was.r);
        EXPECT_EQ(now.g, was.g);
        EXPECT_EQ(now.b, was.b);
      } else {
        const uint8_t* curve = curves.GetRow(0);
        EXPECT_EQ(now.r, curve[was.r * 3 + 0]);
        EXPECT_EQ(now.g, curve[was.g * 3 + 1]);
        EXPECT_EQ(now.b, curve[was.b * 3 + 2]);
      }
    }
  // The caller's other holder of the pixels is not written through.
  EXPECT_EQ(At(before, 12, 0).r, 40);
}

Image Photo(std::string_view inName) {
  const std::optional<std::filesystem::path> path = vek::testing::FindTestData(inName);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), vek::gfx::PixelFormat_BGR);
}

// The matte of the tests on photos: a centred ellipse over half the width and most of the height.
Image EllipseMatte(int inWidth, int inHeight) {
  Image matte = Matte(inWidth, inHeight, 0);
  const double cx = inWidth / 2.0, cy = inHeight / 2.0, rx = inWidth / 4.0, ry = inHeight * 0.4;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);  // once a row: it takes the image's lock
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1) row[x] = 255;
    }
  }
  return matte;
}

std::array<double, 3> MeanUnder(const Image& inImage, const Image* inMatte) {
  std::array<double, 3> sum{};
  double count = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) {
      if (inMatte && inMatte->GetRow(y)[x] <= 115) continue;
      const Rgb p = At(inImage, x, y);
      sum[0] += p.r;
      sum[1] += p.g;
      sum[2] += p.b;
      ++count;
    }
  for (double& s : sum) s /= count;
  return sum;
}

// The background's means as the filter weighs them: every fourth pixel of every fourth row, row y
// of a height H background counting ((y - H/2) x 16) / (H/2) + 1 times below the middle.
std::array<double, 3> WeightedBackgroundMean(const Image& inBackground) {
  std::array<double, 3> sum{};
  double total = 0;
  const int height = int(inBackground.GetHeight()), half = height / 2;
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < int(inBackground.GetWidth()); x += 4) {
      const double weight = y > half ? (y - half) * 16 / half + 1 : 1;
      const Rgb p = At(inBackground, x, y);
      sum[0] += weight * p.r;
      sum[1] += weight * p.g;
      sum[2] += weight * p.b;
      total += weight;
    }
  for (double& s : sum) s /= total;
  return sum;
}

double Grey(const std::array<double, 3>& inMeans) { return (inMeans[0] + inMeans[1] + inMeans[2]) / 3; }

// A few frames in a row, as the service runs it, with astronaut behind cat and coffee: with the
// service's mix the brightness follows the background (the mix shares 80 % of the counts among
// the channels); with no mixing each channel far from the background's mean comes nearer to it.
TEST_P(RebalanceTest, PhotoMovesTheForegroundTowardsTheBackground) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image background = Photo(vek::testing::data::kAstronaut);
  ASSERT_TRUE(background.IsValid());
  const std::array<double, 3> target = WeightedBackgroundMean(background);
  for (std::string_view name : {vek::testing::data::kChelsea, vek::testing::data::kCoffee}) {
    // Under a sanitizer the smaller photo alone takes the pooled passes at both mixes.
    if (vek::testing::kSanitized && name != vek::testing::data::kChelsea) continue;
    VEK_REQUIRE_TEST_DATA(photoPath, name);
    const Image original = Photo(name);
    ASSERT_TRUE(original.IsValid());
    const Image matte = EllipseMatte(int(original.GetWidth()), int(original.GetHeight()));
    const std::array<double, 3> before = MeanUnder(original, &matte);
    for (float mix : {0.2f, 1.0f}) {
      std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
      Image frame;
      for (int i = 0; i < 3; ++i) {
        frame = original;
        ASSERT_TRUE(filter->Analyse(frame, matte, background, 0.6f, mix, 0));
        ASSERT_TRUE(filter->Apply(frame, matte));
      }
      const std::array<double, 3> after = MeanUnder(frame, &matte);
      if (mix < 1) {
        EXPECT_LT(std::fabs(Grey(after) - Grey(target)), std::fabs(Grey(before) - Grey(target)) - 1) << name;
      } else {
        for (int c = 0; c < 3; ++c) {
          const double gap = std::fabs(before[c] - target[c]), now = std::fabs(after[c] - target[c]);
          if (gap > 5)
            EXPECT_LT(now, gap - 1) << name << " channel " << c;
          else
            EXPECT_LT(now, gap + 3) << name << " channel " << c;
        }
      }
      // Outside the matte nothing changed.
      for (int y = 0; y < int(frame.GetHeight()); y += 7)
        for (int x = 0; x < int(frame.GetWidth()); x += 5)
          if (matte.GetRow(y)[x] <= 115) {
            ASSERT_EQ(At(frame, x, y).g, At(original, x, y).g);
          }
    }
  }
}

// The application is counted by its pixels: a 481 x 401 frame takes the pool, a 61 x 47 one is
// left to the calling thread; either way a first analysis's curves and the repainted frame are
// the calling thread's.
TEST_P(RebalanceTest, PooledAnalysisAndApplicationGiveTheCallingThreadsBytes) {
  for (const auto& [width, height] : {std::pair{481, 401}, std::pair{61, 47}}) {
    for (const unsigned flags : {0u, 1u}) {  // sampled, and every pixel (flag 1)
      Image frame(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_BGR);
      Image background(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_BGR);
      Image matte(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
      uint32_t state = 21;
      // The writable rows once a row: each call takes the image's lock, dear under a sanitizer.
      for (int y = 0; y < height; ++y) {
        uint8_t* frameRow = frame.GetWritableRow(y);
        uint8_t* backgroundRow = background.GetWritableRow(y);
        uint8_t* matteRow = matte.GetWritableRow(y);
        for (int i = 0; i < width * 3; ++i) {
          state = state * 1664525u + 1013904223u;
          frameRow[i] = uint8_t(state >> 24);
          backgroundRow[i] = uint8_t((state >> 16) & 0xFF);
        }
        for (int x = 0; x < width; ++x) matteRow[x] = std::abs(x - width / 2) < width / 4 ? 255 : 0;
      }
      auto run = [&] {
        std::pair<Image, Image> out{Image(frame, vek::Rect{0, 0, width, height}, true), Image()};
        std::unique_ptr<ColourRebalanceFilter> filter(CreateColourRebalanceFilter(vek::gfx::PixelFormat_BGR));
        filter->Analyse(out.first, matte, background, 0.6f, 0.2f, flags);
        filter->Apply(out.first, matte);
        filter->GetCurves(out.second);
        return out;
      };
      const std::pair<Image, Image> alone = vek::testing::OnCallingThreadOnly(run);
      const std::pair<Image, Image> pooled = run();
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " flags " << flags);
      ASSERT_EQ(std::memcmp(pooled.second.GetRow(0), alone.second.GetRow(0), 256 * 3), 0);
      for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(pooled.first.GetRow(y), alone.first.GetRow(y), size_t(width) * 3), 0) << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, RebalanceTest, ::testing::Values(1, 2, 8));

}  // namespace
