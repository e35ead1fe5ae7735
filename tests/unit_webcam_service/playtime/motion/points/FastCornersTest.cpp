// The segment-test corners: hand-made images, then real photos against a plain reference written
// from the definition (every start of 9 contiguous circle pixels, strict comparisons), the
// bisection score and a brute-force neighbourhood suppression. The suite also runs with the
// vector kernels switched off.
#include "unit_webcam_service/playtime/motion/points/FastCorners.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kDx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int kDy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

struct Grey {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  int At(int x, int y) const { return pixels[size_t(y) * size_t(stride) + size_t(x)]; }
  const uint8_t* Data() const { return pixels.data(); }
};

Grey FromImage(const Image& inImage, int inPadding = 0) {
  Grey g;
  g.width = int(inImage.GetWidth());
  g.height = int(inImage.GetHeight());
  g.stride = g.width + inPadding;
  g.pixels.assign(size_t(g.stride) * size_t(g.height), 77);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) g.pixels[size_t(y) * size_t(g.stride) + size_t(x)] = inImage.GetRow(y)[x];
  return g;
}

Grey Flat(int inWidth, int inHeight, uint8_t inValue) {
  Grey g;
  g.width = g.stride = inWidth;
  g.height = inHeight;
  g.pixels.assign(size_t(inWidth) * size_t(inHeight), inValue);
  return g;
}

// The definition: some start s with all of s .. s + 8 (mod 16) brighter, or all darker.
bool ReferenceTest(const Grey& inImage, int inX, int inY, int inThreshold) {
  const int v = inImage.At(inX, inY);
  for (int start = 0; start < 16; ++start) {
    bool bright = true, dark = true;
    for (int i = 0; i < 9; ++i) {
      const int k = (start + i) % 16;
      const int c = inImage.At(inX + kDx[k], inY + kDy[k]);
      bright = bright && c > v + inThreshold;
      dark = dark && c < v - inThreshold;
    }
    if (bright || dark) return true;
  }
  return false;
}

int ReferenceScore(const Grey& inImage, int inX, int inY, int inThreshold) {
  int lower = inThreshold, upper = 255;
  while (lower != upper && lower + 1 != upper) {
    const int middle = (lower + upper) / 2;
    if (ReferenceTest(inImage, inX, inY, middle))
      lower = middle;
    else
      upper = middle;
  }
  return lower;
}

using Corners = std::vector<std::pair<int, int>>;

struct Freed {
  void operator()(void* inList) const { std::free(inList); }
};

Corners Detect(const Grey& inImage, int inThreshold) {
  int count = -1;
  std::unique_ptr<FastCorner, Freed> list(
      FastCornerDetect(inImage.Data(), inImage.width, inImage.height, inImage.stride, inThreshold, &count));
  Corners corners;
  for (int i = 0; i < count; ++i) corners.emplace_back(list.get()[i].x, list.get()[i].y);
  return corners;
}

Corners ReferenceDetect(const Grey& inImage, int inThreshold) {
  Corners corners;
  for (int y = 3; y < inImage.height - 3; ++y)
    for (int x = 3; x < inImage.width - 3; ++x)
      if (ReferenceTest(inImage, x, y, inThreshold)) corners.emplace_back(x, y);
  return corners;
}

Corners Suppress(const std::vector<FastCorner>& inCorners, const std::vector<int32_t>& inScores) {
  int count = -1;
  std::unique_ptr<FastCorner, Freed> list(
      FastNonMaxSuppression(inCorners.data(), inScores.data(), int(inCorners.size()), &count));
  Corners kept;
  for (int i = 0; i < count; ++i) kept.emplace_back(list.get()[i].x, list.get()[i].y);
  return kept;
}

TEST(FastCorners, UniformImagesHaveNoCorners) {
  const Grey flat = Flat(40, 30, 128);
  for (int threshold : {0, 10, 100}) {
    EXPECT_TRUE(Detect(flat, threshold).empty()) << threshold;
    int count = -1;
    EXPECT_EQ(FastDetectCorners(flat.Data(), 40, 30, 40, threshold, &count), nullptr);
    EXPECT_EQ(count, 0);
  }
}

TEST(FastCorners, ABrightDotIsTheOnlyCornerAndScores199) {
  Grey dot = Flat(15, 15, 0);
  dot.pixels[7 * 15 + 7] = 200;
  for (int threshold : {0, 10, 199}) EXPECT_EQ(Detect(dot, threshold), (Corners{{7, 7}})) << threshold;
  EXPECT_TRUE(Detect(dot, 200).empty());
  int circle[16];
  FastCircleOffsets(15, circle);
  EXPECT_EQ(FastCornerScore(dot.Data() + 7 * 15 + 7, circle, 10), 199);
  int count = 0;
  std::unique_ptr<FastCorner, Freed> kept(FastDetectCorners(dot.Data(), 15, 15, 15, 10, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(kept.get()[0].x, 7);
  EXPECT_EQ(kept.get()[0].y, 7);
}

TEST(FastCorners, SmallImagesAndBordersAreNeverTested) {
  // A dot 3 pixels from each side of a 7 x 7 image is found; any smaller image has no corner.
  Grey seven = Flat(7, 7, 0);
  seven.pixels[3 * 7 + 3] = 90;
  EXPECT_EQ(Detect(seven, 5), (Corners{{3, 3}}));
  for (auto [w, h] : {std::pair{6, 7}, std::pair{7, 6}, std::pair{3, 3}}) {
    Grey small = Flat(w, h, 0);
    small.pixels[size_t(h / 2) * size_t(w) + size_t(w / 2)] = 90;
    int count = -1;
    EXPECT_EQ(FastCornerDetect(small.Data(), w, h, w, 5, &count), nullptr);
    EXPECT_EQ(count, 0);
  }
  int count = -1;
  EXPECT_EQ(FastCornerDetect(nullptr, 20, 20, 20, 5, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(FastCorners, SuppressionKeepsOnlyStrictMaxima) {
  struct Case {
    const char* what;
    std::vector<FastCorner> corners;
    std::vector<int32_t> scores;
    Corners kept;
  };
  const Case cases[] = {
      {"equal horizontal pair", {{5, 5}, {6, 5}}, {30, 30}, {}},
      {"higher right", {{5, 5}, {6, 5}}, {30, 31}, {{6, 5}}},
      {"diagonal below wins", {{5, 5}, {6, 6}}, {30, 40}, {{6, 6}}},
      {"diagonal above wins", {{6, 4}, {5, 5}}, {40, 30}, {{6, 4}}},
      {"two apart stay", {{5, 5}, {7, 5}, {5, 7}}, {30, 30, 30}, {{5, 5}, {7, 5}, {5, 7}}},
      {"cluster", {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}}, {1, 2, 3, 4, 9, 5, 6}, {{5, 5}}},
      {"row gap", {{5, 2}, {5, 4}}, {1, 2}, {{5, 2}, {5, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Suppress(c.corners, c.scores), c.kept) << c.what;
  int count = -1;
  EXPECT_EQ(FastNonMaxSuppression(nullptr, nullptr, 0, &count), nullptr);
  EXPECT_EQ(count, 0);
}

// Detection, scores and suppression on real photos against the plain references.
void CheckPhoto(std::string_view inName, int inPadding) {
  const Image photo = vek::testing::LoadPhoto(inName, PixelFormat_UInt8);
  if (!photo.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(inName);
  const Grey grey = FromImage(photo, inPadding);
  for (int threshold : {10, 40}) {
    const Corners corners = Detect(grey, threshold);
    ASSERT_EQ(corners, ReferenceDetect(grey, threshold)) << inName << " t=" << threshold;
    ASSERT_FALSE(corners.empty());

    std::vector<FastCorner> list;
    for (auto [x, y] : corners) list.push_back({x, y});
    std::unique_ptr<int32_t, Freed> scores(
        FastCornerScores(grey.Data(), grey.stride, list.data(), int(list.size()), threshold));
    std::vector<int32_t> scoreList(scores.get(), scores.get() + list.size());
    std::map<std::pair<int, int>, int> scoreAt;
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(scoreList[i], ReferenceScore(grey, list[i].x, list[i].y, threshold));
      ASSERT_GE(scoreList[i], threshold);
      ASSERT_LE(scoreList[i], 254);
      scoreAt[{list[i].x, list[i].y}] = scoreList[i];
    }

    Corners expectKept;
    for (auto [x, y] : corners) {
      bool beaten = false;
      for (int dy = -1; dy <= 1 && !beaten; ++dy)
        for (int dx = -1; dx <= 1 && !beaten; ++dx) {
          const auto other = scoreAt.find({x + dx, y + dy});
          beaten = (dx != 0 || dy != 0) && other != scoreAt.end() && other->second >= scoreAt[{x, y}];
        }
      if (!beaten) expectKept.emplace_back(x, y);
    }
    EXPECT_EQ(Suppress(list, scoreList), expectKept);
    int count = 0;
    std::unique_ptr<FastCorner, Freed> kept(
        FastDetectCorners(grey.Data(), grey.width, grey.height, grey.stride, threshold, &count));
    Corners entry;
    for (int i = 0; i < count; ++i) entry.emplace_back(kept.get()[i].x, kept.get()[i].y);
    EXPECT_EQ(entry, expectKept);
  }
}

TEST(FastCorners, CameraPhotoMatchesTheReferences) { CheckPhoto(vek::testing::data::kCamera, 0); }
TEST(FastCorners, CoffeePhotoWithPaddedRowsMatchesTheReferences) { CheckPhoto(vek::testing::data::kCoffee, 13); }

TEST(FastCorners, NoiseAtExtremeThresholdsMatchesTheDefinition) {
  // Noise with runs of saturated pixels, thresholds at and beyond the byte range.
  Grey noise = Flat(53, 41, 0);
  std::mt19937 random(11);
  for (uint8_t& p : noise.pixels) {
    const uint32_t r = random() % 10;
    p = r == 0 ? 0 : r == 1 ? 255 : uint8_t(random());
  }
  for (int threshold : {-300, -1, 0, 1, 254, 255, 256, 1000})
    EXPECT_EQ(Detect(noise, threshold), ReferenceDetect(noise, threshold)) << threshold;
  int circle[16];
  FastCircleOffsets(noise.stride, circle);
  for (int y = 3; y < 38; ++y)
    for (int x = 3; x < 50; ++x)
      for (int threshold : {-5, 0, 200})
        ASSERT_EQ(FastCornerScore(noise.Data() + y * noise.stride + x, circle, threshold),
                  ReferenceScore(noise, x, y, threshold));
  // Above 255 the bisection's ends never meet (its upper end stays below the lower); no pixel
  // passes there, so the score is the threshold itself.
  EXPECT_EQ(FastCornerScore(noise.Data() + 20 * noise.stride + 20, circle, 300), 300);
}

// Every row width from the smallest up to 300, so the vector blocks (32 and 16 pixels) end at
// every column and the plain loop takes every remainder; rows packed without padding, so a block
// that ran past the last testable column would report corners there.
TEST(FastCorners, EveryRowWidthMatchesTheDefinition) {
  std::mt19937 random(12);
  for (int width = 7; width <= 300; ++width) {
    Grey noise = Flat(width, 9, 0);
    for (uint8_t& p : noise.pixels) p = random() % 6 == 0 ? 255 : uint8_t(random() % 90);
    for (int threshold : {0, 10})
      ASSERT_EQ(Detect(noise, threshold), ReferenceDetect(noise, threshold)) << width << " t=" << threshold;
  }
}

// The score's AVX2 twin against the bisection of the definition, at thresholds in and beyond the
// byte range.
TEST(FastCorners, ScoreTwinMatchesTheDefinition) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  Grey noise = Flat(40, 40, 0);
  std::mt19937 random(13);
  for (uint8_t& p : noise.pixels) {
    const uint32_t r = random() % 8;
    p = r == 0 ? 0 : r == 1 ? 255 : uint8_t(random());
  }
  int circle[16];
  FastCircleOffsets(noise.stride, circle);
  for (int y = 3; y < 37; ++y)
    for (int x = 3; x < 37; ++x)
      for (int threshold : {-5, 0, 10, 200, 300}) {
        const uint8_t* centre = noise.Data() + y * noise.stride + x;
        const int expected = threshold > 255 ? threshold : ReferenceScore(noise, x, y, threshold);
        ASSERT_EQ(FastCornerScoreAVX2(centre, circle, threshold), expected) << x << "," << y << " t=" << threshold;
      }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

}  // namespace
}  // namespace vek::gfx
