#include "unit_webcam_service/playtime/core/GreyStats.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Lcg;

Image Grey8(uint32_t inWidth, const std::vector<int>& inValues) {
  const uint32_t height = uint32_t(inValues.size()) / inWidth;
  Image image(inWidth, height, PixelFormat_UInt8);
  for (uint32_t i = 0; i < inValues.size(); ++i) image.GetWritableRow(int(i / inWidth))[i % inWidth] = uint8_t(inValues[i]);
  return image;
}

Image Grey16(uint32_t inWidth, const std::vector<int>& inValues) {
  const uint32_t height = uint32_t(inValues.size()) / inWidth;
  Image image(inWidth, height, PixelFormat_UInt16);
  for (uint32_t i = 0; i < inValues.size(); ++i) {
    reinterpret_cast<uint16_t*>(image.GetWritableRow(int(i / inWidth)))[i % inWidth] = uint16_t(inValues[i]);
  }
  return image;
}

GreyStats Stats(const Image& inImage, int inFirst = -1, int inEnd = -1) {
  GreyStats stats;
  stats.mCount = 99;
  CalcGreyStats(inImage, stats, inFirst, inEnd);
  return stats;
}

void ExpectStats(const GreyStats& inStats, int inCount, double inSum, double inSquares, const char* inWhat) {
  EXPECT_EQ(inStats.mCount, inCount) << inWhat;
  EXPECT_EQ(inStats.mSum, inSum) << inWhat;
  EXPECT_EQ(inStats.mSumSquares, inSquares) << inWhat;
}

TEST(GreyStats, SumsOverTheBandOfRows) {
  const Image image = Grey8(3, {1, 2, 3, 4, 5, 6});
  const struct {
    int mFirst, mEnd, mCount;
    double mSum, mSquares;
    const char* mWhat;
  } cases[] = {
      {-1, -1, 6, 21, 91, "all rows"},
      {0, 100000, 6, 21, 91, "an end beyond the height"},
      {-5, 2, 6, 21, 91, "a negative first row"},
      {1, -1, 3, 15, 77, "the second row"},
      {0, 1, 3, 6, 14, "the first row"},
      {1, 1, 0, 0, 0, "an empty band"},
      {2, 5, 0, 0, 0, "a band below the image"},
  };
  for (const auto& c : cases) ExpectStats(Stats(image, c.mFirst, c.mEnd), c.mCount, c.mSum, c.mSquares, c.mWhat);
}

TEST(GreyStats, SixteenBitIsReadOnTheEightBitScale) {
  ExpectStats(Stats(Grey16(3, {256, 512, 768, 1024, 1280, 1536})), 6, 21, 91, "256 v");
  ExpectStats(Stats(Grey16(2, {1, 65535})), 2, 65536.0 / 256, (1.0 + 65535.0 * 65535.0) / 65536, "extremes");
}

TEST(GreyStats, OtherFormatsGiveZeros) {
  Image rgb(4, 4, PixelFormat_RGB);
  rgb.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
  ExpectStats(Stats(rgb), 0, 0, 0, "RGB");
  ExpectStats(Stats(Image(4, 4, PixelFormat_Float32)), 0, 0, 0, "Float32");
  ExpectStats(Stats(Image()), 0, 0, 0, "no image");
}

double Correlation(const Image& inA, const Image& inB, int inFirst = -1, int inEnd = -1) {
  return GreyCorrelation(inA, inB, Stats(inA, inFirst, inEnd), Stats(inB, inFirst, inEnd), inFirst, inEnd);
}

TEST(GreyStats, CorrelationOfSmallImages) {
  const Image a = Grey8(3, {1, 2, 3, 4, 5, 6});
  EXPECT_DOUBLE_EQ(Correlation(a, a), 1.0);
  EXPECT_DOUBLE_EQ(Correlation(a, Grey8(3, {2, 4, 6, 8, 10, 12})), 1.0);
  EXPECT_DOUBLE_EQ(Correlation(a, Grey8(3, {254, 253, 252, 251, 250, 249})), -1.0);
  // (4 x 29 - 10 x 10) / sqrt(20 x 20)
  EXPECT_DOUBLE_EQ(Correlation(Grey8(4, {1, 2, 3, 4}), Grey8(4, {1, 3, 2, 4})), 0.8);
  // 16-bit images of 256 v correlate like the 8-bit ones.
  EXPECT_DOUBLE_EQ(Correlation(Grey16(4, {256, 512, 768, 1024}), Grey16(4, {256, 768, 512, 1024})), 0.8);
  // Row 0 agrees, row 1 is reversed.
  const Image b = Grey8(3, {1, 2, 3, 6, 5, 4});
  EXPECT_DOUBLE_EQ(Correlation(a, b, 0, 1), 1.0);
  EXPECT_DOUBLE_EQ(Correlation(a, b, 1, 2), -1.0);
}

TEST(GreyStats, UndefinedCorrelationsAreZero) {
  const Image a = Grey8(3, {1, 2, 3, 4, 5, 6});
  const Image flat = Grey8(3, {7, 7, 7, 7, 7, 7});
  EXPECT_EQ(Correlation(a, flat), 0.0) << "a constant image";
  EXPECT_EQ(Correlation(flat, a), 0.0);
  EXPECT_EQ(GreyCorrelation(a, a, Stats(a, 0, 1), Stats(a), -1, -1), 0.0) << "records of different bands";
  EXPECT_EQ(Correlation(a, a, 2, 2), 0.0) << "an empty band";
  Image rgb(3, 2, PixelFormat_RGB);
  rgb.FillRect(0.5f, 0.2f, 0.1f, 1.0f);
  EXPECT_EQ(GreyCorrelation(a, rgb, Stats(a), Stats(rgb), -1, -1), 0.0) << "a record of another format";
  // b must have a's layout: a smaller or differently typed b is not read.
  const Image small = Grey8(3, {1, 2, 3});
  EXPECT_EQ(GreyCorrelation(a, small, Stats(a), Stats(a), -1, -1), 0.0);
  EXPECT_EQ(GreyCorrelation(a, Grey16(3, {1, 2, 3, 4, 5, 6}), Stats(a), Stats(a), -1, -1), 0.0);
}

// Pearson's correlation from the mean-centred sums, in long double.
double Pearson(const std::vector<double>& inA, const std::vector<double>& inB) {
  long double meanA = 0, meanB = 0;
  for (size_t i = 0; i < inA.size(); ++i) {
    meanA += inA[i];
    meanB += inB[i];
  }
  meanA /= inA.size();
  meanB /= inB.size();
  long double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < inA.size(); ++i) {
    ab += (inA[i] - meanA) * (inB[i] - meanB);
    aa += (inA[i] - meanA) * (inA[i] - meanA);
    bb += (inB[i] - meanB) * (inB[i] - meanB);
  }
  return double(ab / std::sqrt(aa * bb));
}

TEST(GreyStats, CorrelationOfNoisyCopiesMatchesPearson) {
  Lcg random(5);
  const uint32_t width = 203, height = 77;
  std::vector<int> a8(width * height), b8(a8.size()), a16(a8.size()), b16(a8.size());
  std::vector<double> a8v, b8v, a16v, b16v;
  for (size_t i = 0; i < a8.size(); ++i) {
    a8[i] = int(i * 7 % 200) + random.Below(40);
    b8[i] = std::min(255, a8[i] / 2 + 30 + random.Below(90));
    a16[i] = a8[i] * 256 + random.Below(256);
    b16[i] = random.Below(2) ? b8[i] * 257 : 65535 - a16[i];
    a8v.push_back(a8[i]);
    b8v.push_back(b8[i]);
    a16v.push_back(a16[i] / 256.0);
    b16v.push_back(b16[i] / 256.0);
  }
  EXPECT_NEAR(Correlation(Grey8(width, a8), Grey8(width, b8)), Pearson(a8v, b8v), 1e-12);
  EXPECT_NEAR(Correlation(Grey16(width, a16), Grey16(width, b16)), Pearson(a16v, b16v), 1e-12);
}

}  // namespace
}  // namespace vek::gfx
