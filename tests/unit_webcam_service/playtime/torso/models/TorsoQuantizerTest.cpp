#include "unit_webcam_service/playtime/torso/cues/TextureIntegral.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/gfx/filters/RGBToHSL.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

int ByteAt(const Image& inImage, int inX, int inY, int inC) { return inImage.GetRow(inY)[3 * inX + inC]; }
int32_t BinAt(const Image& inBins, int inX, int inY) {
  return reinterpret_cast<const int32_t*>(inBins.GetRow(inY))[inX];
}

Image NoiseImage(int inWidth, int inHeight, unsigned inSeed) {
  std::mt19937 random(inSeed);
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      SetPixel(image, x, y, uint8_t(random()), uint8_t(random() % 64 + 100), uint8_t((x * 7 + y * 3) & 255));
  return image;
}

// Texture measure t of one pixel, 0 where a neighbour is missing.
int Texture(const Image& inImage, int inX, int inY) {
  if (inX + 1 >= int(inImage.GetWidth()) || inY + 1 >= int(inImage.GetHeight())) return 0;
  int t = 0;
  for (int c = 0; c < 3; ++c)
    t += std::abs(ByteAt(inImage, inX, inY, c) - ByteAt(inImage, inX + 1, inY, c)) +
         std::abs(ByteAt(inImage, inX, inY, c) - ByteAt(inImage, inX, inY + 1, c));
  return t;
}

// Sum of t over the 4 x 4 pixels x - 1..x + 2, y - 1..y + 2 that exist.
int BlockTexture(const Image& inImage, int inX, int inY) {
  int sum = 0;
  for (int y = inY - 1; y <= inY + 2; ++y)
    for (int x = inX - 1; x <= inX + 2; ++x)
      if (x >= 0 && y >= 0 && x < int(inImage.GetWidth()) && y < int(inImage.GetHeight())) sum += Texture(inImage, x, y);
  return sum;
}

// The bin of one pixel written straight from the rules, with the quantizer's own level tables.
int32_t NaiveBin(const TorsoQuantizer& inQ, const Image& inImage, int inX, int inY) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  const int levels = inQ.GetLevels(), t = inQ.GetTextureLevels(), cube = levels * levels * levels;
  int bytes[3] = {ByteAt(inImage, inX, inY, 0), ByteAt(inImage, inX, inY, 1), ByteAt(inImage, inX, inY, 2)};
  if (inQ.GetKind() == TorsoQuantizer::Kind_HSL) {
    uint8_t h, s, l;
    RGBToHSL(uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]), h, s, l);
    bytes[0] = h, bytes[1] = s, bytes[2] = l;
  }
  int32_t bin = inQ.GetChannelTable(bytes[0], 0) + inQ.GetChannelTable(bytes[1], 1) + inQ.GetChannelTable(bytes[2], 2);
  const bool inX2 = inX >= 2 && inX < width - 2, inY2 = inY >= 2 && inY < height - 2;
  auto sumAt = [&](int inPx, int inPy) {
    return ByteAt(inImage, inPx, inPy, 0) + ByteAt(inImage, inPx, inPy, 1) + ByteAt(inImage, inPx, inPy, 2);
  };
  switch (inQ.GetKind()) {
    case TorsoQuantizer::Kind_RGBTexture: {
      int tau = 0;
      for (int c = 0; c < 3; ++c) {
        if (inX2) tau += std::abs(ByteAt(inImage, inX - 2, inY, c) - ByteAt(inImage, inX + 2, inY, c));
        if (inY2) tau += std::abs(ByteAt(inImage, inX, inY - 2, c) - ByteAt(inImage, inX, inY + 2, c));
      }
      bin += cube * std::min(t - 1, tau / 10);
      break;
    }
    case TorsoQuantizer::Kind_RGBGradient: {
      auto digit = [&](int inG) { return std::clamp(t / 2 + inG / 12, 0, t - 1); };
      if (inX2) bin += cube * digit(sumAt(inX + 2, inY) - sumAt(inX - 2, inY));
      if (inY2) bin += cube * t * digit(sumAt(inX, inY + 2) - sumAt(inX, inY - 2));
      break;
    }
    case TorsoQuantizer::Kind_RGBTextureRect: {
      const int value = std::min(2047, int(float(BlockTexture(inImage, inX, inY)) * 0.083329946f));
      bin += inQ.GetTextureTable(value);
      break;
    }
    default:
      break;
  }
  return bin;
}

TEST(TorsoQuantizer, UniformTablesAndBinCounts) {
  struct Case {
    int levels, textureLevels, kind, bins;
  };
  const Case cases[] = {{10, 5, 0, 1000}, {4, 3, 2, 192}, {4, 3, 3, 576}, {32, 16, 4, 524288},
                        {12, 8, 5, 1728}, {5, 1, 2, 125},  {5, 1, 4, 125}};
  for (const Case& c : cases) {
    TorsoQuantizer q(c.levels, c.textureLevels, c.kind);
    EXPECT_EQ(q.GetBinCount(), c.bins) << c.kind;
    for (int v : {0, 25, 26, 127, 128, 255}) {
      const int level = v * c.levels / 256;
      EXPECT_EQ(q.GetChannelTable(v, 0), level * c.levels * c.levels);
      EXPECT_EQ(q.GetChannelTable(v, 1), level * c.levels);
      EXPECT_EQ(q.GetChannelTable(v, 2), level);
    }
  }
  TorsoQuantizer q(10, 5, 2);
  EXPECT_EQ(q.GetTextureTable(9), 0);
  EXPECT_EQ(q.GetTextureTable(10), 1000);
  EXPECT_EQ(q.GetTextureTable(45), 4000);
  EXPECT_EQ(q.GetTextureTable(2047), 4000);
}

TEST(TorsoQuantizer, EqualisationPlacesLevels) {
  // Channel 0 is 100 everywhere; channel 1 is a uniform ramp over 0..255; channel 2 is 0 or 255.
  Image image(256, 2, PixelFormat_RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) SetPixel(image, x, y, 100, uint8_t(x), x < 128 ? 0 : 255);
  TorsoQuantizer q(4, 2, 0);
  q.Accumulate(image, true);
  // N = 513.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(q.GetChannelTable(v, 0), (v < 100 ? 0 : 3) * 16) << v;
    EXPECT_EQ(q.GetChannelTable(v, 1), int(4 * int64_t(2 * (v + 1)) / 513) * 4) << v;
    EXPECT_EQ(q.GetChannelTable(v, 2), v < 255 ? 1 : 3) << v;  // K = 256 below 255: 1024 / 513 = 1
  }
  // An empty image with reset: every level 0.
  q.Accumulate(Image(), true);
  for (int v : {0, 100, 255})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(q.GetChannelTable(v, c), 0);
  // Without reset the counts add up and Equalise places the levels later.
  q.Accumulate(image, false);
  q.Accumulate(image, false);
  EXPECT_EQ(q.GetChannelHistogram(100, 0), 1024);
  EXPECT_EQ(q.GetChannelTable(100, 0), 0);
  q.Equalise();
  EXPECT_EQ(q.GetChannelTable(100, 0), 48);
}

TEST(TorsoQuantizer, TextureIntegralBlockSumsOnCoffee) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kCoffee, 97, 61);
  ASSERT_TRUE(photo.IsValid());
  Image integral;
  ASSERT_TRUE(MakeTextureIntegral(photo, integral));
  ASSERT_EQ(integral.GetWidth(), 102u);
  ASSERT_EQ(integral.GetHeight(), 66u);
  auto s = [&](int inX, int inY) { return reinterpret_cast<const int32_t*>(integral.GetRow(inY))[inX]; };
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x)
      ASSERT_EQ(s(x + 4, y + 4) - s(x, y + 4) - s(x + 4, y) + s(x, y), BlockTexture(photo, x, y)) << x << "," << y;
  for (int i = 0; i < 66; ++i) EXPECT_EQ(s(0, i) + s(1, i) + s(i, 0) + s(i, 1), 0);
}

class TorsoBins : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

// Rows are claimed a few at a time: the 160 x 90 photo and a 211 x 67 noise picture take the pool
// for every kind, the 5 x 4 one is left to the calling thread.
TEST_P(TorsoBins, EveryKindAgainstTheRules) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kCoffee, 160, 90);
  ASSERT_TRUE(photo.IsValid());
  const Image small = NoiseImage(5, 4, 3);  // every pixel near a border
  const Image noise = NoiseImage(211, 67, 9);
  struct Case {
    int levels, textureLevels, kind;
  };
  for (const Case& c : {Case{10, 5, 0}, Case{8, 4, 2}, Case{6, 5, 3}, Case{32, 16, 4}, Case{12, 8, 5}, Case{3, 1, 4}}) {
    for (const Image* image : {&photo, &noise, &small}) {
      TorsoQuantizer q(c.levels, c.textureLevels, c.kind);
      q.Accumulate(*image, true);
      Image bins;
      ASSERT_TRUE(q.ComputeBins(*image, bins));
      ASSERT_EQ(bins.GetFormat(), PixelFormat_Int32);
      for (int y = 0; y < int(image->GetHeight()); ++y)
        for (int x = 0; x < int(image->GetWidth()); ++x) {
          const int32_t bin = BinAt(bins, x, y);
          ASSERT_EQ(bin, NaiveBin(q, *image, x, y)) << "kind " << c.kind << " at " << x << "," << y;
          ASSERT_GE(bin, 0);
          ASSERT_LT(bin, q.GetBinCount());
        }
    }
  }
}

TEST_P(TorsoBins, PaddedRowsGiveTheSameBins) {
  const Image packed = NoiseImage(23, 17, 5);
  Image padded(40, 17, PixelFormat_RGB);
  for (int y = 0; y < 17; ++y) std::copy_n(packed.GetRow(y), 3 * 23, padded.GetWritableRow(y));
  const Image view(padded, Rect{0, 0, 23, 17});
  ASSERT_GT(view.GetStride(), 3 * 23);
  for (int kind : {2, 3, 4}) {
    TorsoQuantizer q(5, 4, kind);
    Image a, b;
    q.Accumulate(packed, true);
    ASSERT_TRUE(q.ComputeBins(packed, a));
    ASSERT_TRUE(q.ComputeBins(view, b));
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_EQ(BinAt(a, x, y), BinAt(b, x, y)) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, TorsoBins, ::testing::Values(1, 2, 8));

TEST(TorsoQuantizer, CollectBinsListsEachBinOnce) {
  TorsoQuantizer q(4, 2, 0);
  Image image = MakeRGB(4, 2, 0, 0, 0);
  SetPixel(image, 1, 0, 255, 0, 0);    // bin 48
  SetPixel(image, 2, 0, 0, 0, 255);    // bin 3
  SetPixel(image, 3, 1, 255, 0, 0);
  Image bins;
  ASSERT_TRUE(q.ComputeBins(image, bins));
  std::vector<int32_t> list(8, -1);
  int count = 0;
  q.CollectBins(bins, list.data(), count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 48);
  EXPECT_EQ(list[2], 3);
  q.CollectBins(bins, list.data(), count);  // a fresh stamp lists them again
  EXPECT_EQ(count, 3);

  TorsoHistogram histogram(&q);
  ASSERT_EQ(histogram.GetSize(), 64);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) histogram.Add(BinAt(bins, x, y));
  histogram.GetCounts()[7] = 9;
  TorsoHistogram copy(&q);
  copy = histogram;
  EXPECT_EQ(copy.GetTotal(), 8);
  EXPECT_EQ(copy.GetCounts()[0], 5);
  histogram.ClearBins(list.data(), count);
  EXPECT_EQ(histogram.GetTotal(), 0);
  EXPECT_EQ(histogram.GetCounts()[0] + histogram.GetCounts()[48] + histogram.GetCounts()[3], 0);
  EXPECT_EQ(histogram.GetCounts()[7], 9);  // only the listed bins
  EXPECT_EQ(copy.GetCounts()[48], 2);

  // A new level count changes the bin count; the histogram follows on Reset.
  q.Configure(6, 2, 0);
  EXPECT_EQ(histogram.GetSize(), 64);
  histogram.Reset(&q);
  EXPECT_EQ(histogram.GetSize(), 216);
  ASSERT_TRUE(q.ComputeBins(image, bins));
  q.CollectBins(bins, list.data(), count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[1], 5 * 36);
}

}  // namespace
}  // namespace vek::gfx
