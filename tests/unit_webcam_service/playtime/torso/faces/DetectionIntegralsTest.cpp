// The face detectors' preparation: the bordered grey image, its integral, the colour-table integral
// and the pool query, on tiny frames worked by hand and on a real photo against plain sums.
#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::MakeImage;

uint32_t IntegralAt(const Image& inIntegral, int inX, int inY) {
  return reinterpret_cast<const uint32_t*>(inIntegral.GetRow(inY))[inX];
}

// The same 3-byte pixels marked as packed "YUV".
Image AsYUV(const Image& inRGB) {
  return MakeImage(int(inRGB.GetWidth()), int(inRGB.GetHeight()), PixelFormat_YUV,
                   [&](int x, int y, int c) { return inRGB.GetRow(y)[3 * x + c]; });
}

// The SSSE3 twin and the plain row give the same grey bytes on rows of odd widths, for both kinds
// of source.
TEST(DetectionIntegralsKernels, VectorTwinMatchesThePlainRow) {
  if (!vek::CpuHasSSSE3()) GTEST_SKIP() << "no SSSE3 here";
  std::mt19937 random(7);
  for (bool yuv : {false, true}) {
    for (int width : {1, 15, 17, 31, 33, 47, 49, 95}) {
      std::vector<uint8_t> row(static_cast<size_t>(3 * width));
      for (uint8_t& byte : row) byte = uint8_t(random());
      std::vector<uint8_t> plain(static_cast<size_t>(width));
      std::vector<uint8_t> twin(static_cast<size_t>(width));
      GreyRowPlain(row.data(), 0, width, yuv, plain.data());
      const int done = GreyRowSSSE3(row.data(), width, yuv, twin.data());
      EXPECT_EQ(done, width / 16 * 16) << width;
      GreyRowPlain(row.data(), done, width, yuv, twin.data());
      EXPECT_EQ(twin, plain) << width << (yuv ? " YUV" : " RGB");
    }
  }
}

TEST(DetectionIntegrals, OnePixelFrame) {
  const Image frame = MakeImage(1, 1, PixelFormat_RGB, [](int, int, int c) { return uint8_t(c == 0 ? 10 : c == 1 ? 20 : 31); });
  Image bordered, integral;
  ASSERT_TRUE(GreyWithBorder(frame, bordered));
  ASSERT_TRUE(bordered.GetDescriptor().Matches(2, 2, PixelFormat_UInt8));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(bordered.GetRow(y)[x], 20);
  ASSERT_TRUE(IntegralImage(bordered, integral));
  ASSERT_TRUE(integral.GetDescriptor().Matches(2, 2, PixelFormat_Int32));
  EXPECT_EQ(IntegralAt(integral, 0, 0), 0u);
  EXPECT_EQ(IntegralAt(integral, 1, 0), 0u);
  EXPECT_EQ(IntegralAt(integral, 0, 1), 0u);
  EXPECT_EQ(IntegralAt(integral, 1, 1), 20u);
}

TEST(DetectionIntegrals, GreyIsByteZeroForYUVAndTheFlooredMeanOtherwise) {
  // Bytes (1, 1, 0) have mean 2/3 (floored to 0), (255, 255, 254) 764/3 = 254.67 -> 254.
  const uint8_t pixels[2][3] = {{1, 1, 0}, {255, 255, 254}};
  const Image rgb = MakeImage(2, 2, PixelFormat_RGB, [&](int x, int, int c) { return pixels[x][c]; });
  Image bordered;
  ASSERT_TRUE(GreyWithBorder(rgb, bordered));
  const uint8_t expectRGB[3][3] = {{0, 0, 254}, {0, 0, 254}, {0, 0, 254}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bordered.GetRow(y)[x], expectRGB[y][x]) << x << "," << y;
  ASSERT_TRUE(GreyWithBorder(AsYUV(rgb), bordered));
  const uint8_t expectYUV[3] = {1, 1, 255};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bordered.GetRow(y)[x], expectYUV[x]) << x << "," << y;
}

// Rows of every width up to three vector blocks and a tail, with bytes that reach the rounding
// edges of the mean (sums 764 and 765 among them); the plain run checks the scalar loop the same way.
TEST(DetectionIntegrals, GreyRowsOfEveryWidthFollowTheRule) {
  std::mt19937 random(17);
  for (int width = 1; width <= 53; ++width) {
    std::vector<uint8_t> row(size_t(3 * width));
    for (uint8_t& b : row) b = uint8_t(random() % 4 == 0 ? 255 - random() % 2 : random());
    for (bool yuv : {false, true}) {
      std::vector<uint8_t> out(size_t(width) + 1, 7);
      GreyWithBorderRow(row.data(), width, yuv, out.data());
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = &row[size_t(3 * x)];
        const int expected = yuv ? p[0] : (p[0] + p[1] + p[2]) / 3;
        ASSERT_EQ(out[size_t(x) + 1], expected) << "width " << width << ", x " << x << (yuv ? " YUV" : " RGB");
      }
      ASSERT_EQ(out[0], out[1]);
    }
  }
}

TEST(DetectionIntegrals, ColourTableIndexUsesSixOrFiveBitsPerChannel) {
  EXPECT_EQ(ColourTableIndex(255, 255, 255, true), 262143u);
  EXPECT_EQ(ColourTableIndex(255, 255, 255, false), 32767u);
  // (4, 8, 12) -> (1, 2, 3) in 6 bits: 4096 + 128 + 3; (8, 16, 24) -> (1, 2, 3) in 5 bits: 1024 + 64 + 3.
  EXPECT_EQ(ColourTableIndex(4, 8, 12, true), 4227u);
  EXPECT_EQ(ColourTableIndex(8, 16, 24, false), 1091u);
  EXPECT_EQ(ColourTableIndex(3, 7, 7, false), 0u);
}

// Plain sums of a photo against the integral images, RGB and YUV.
TEST(DetectionIntegrals, PhotoIntegralsEqualPlainSums) {
  Image photo = vek::testing::LoadPhoto(vek::testing::data::kChelsea, PixelFormat_RGB);
  if (!photo.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kChelsea);
  std::vector<uint8_t> table(kYUVColourTableSize);
  std::mt19937 random(5);
  for (uint8_t& t : table) t = uint8_t(random());
  for (const Image& frame : {photo, AsYUV(photo)}) {
    const bool yuv = frame.GetFormat() == PixelFormat_YUV;
    const int width = int(frame.GetWidth()), height = int(frame.GetHeight());
    Image bordered, integral, colour;
    ASSERT_TRUE(GreyWithBorder(frame, bordered));
    ASSERT_TRUE(IntegralImage(bordered, integral));
    ASSERT_TRUE(ColourTableIntegral(frame, table.data(), table.size(), colour));
    ASSERT_TRUE(integral.GetDescriptor().Matches(uint32_t(width + 1), uint32_t(height + 1), PixelFormat_Int32));
    ASSERT_TRUE(colour.GetDescriptor().Matches(uint32_t(width + 1), uint32_t(height + 1), PixelFormat_Int32));
    EXPECT_EQ(integral.GetStride(), (width + 1) * 4);
    // Column sums grown row by row: sum over x' < x, y' < y.
    std::vector<uint64_t> greyColumns(size_t(width), 0), colourColumns(size_t(width), 0);
    for (int y = 0; y <= height; ++y) {
      uint64_t grey = 0, score = 0;
      for (int x = 0; x <= width; ++x) {
        ASSERT_EQ(IntegralAt(integral, x, y), uint32_t(grey)) << x << "," << y;
        ASSERT_EQ(IntegralAt(colour, x, y), uint32_t(score)) << x << "," << y;
        if (x < width) {
          grey += greyColumns[size_t(x)];
          score += colourColumns[size_t(x)];
        }
      }
      if (y == height) break;
      const uint8_t* row = frame.GetRow(y);
      for (int x = 0; x < width; ++x) {
        const int b0 = row[3 * x], b1 = row[3 * x + 1], b2 = row[3 * x + 2];
        greyColumns[size_t(x)] += yuv ? b0 : (b0 + b1 + b2) / 3;
        const size_t index = yuv ? size_t((b0 >> 2) * 4096 + (b1 >> 2) * 64 + (b2 >> 2))
                                 : size_t((b0 >> 3) * 1024 + (b1 >> 3) * 32 + (b2 >> 3));
        colourColumns[size_t(x)] += table[index];
      }
    }
  }
}

TEST(DetectionIntegrals, BoxSumsStayExactPastThirtyOneBits) {
  // 4096 x 2160 of 255: the whole sum, 2,256,076,800, is past 2^31, yet a box formed from four
  // corners in unsigned arithmetic is exact while it is below 2^31.
  const int width = 4096, height = 2160;
  Image bordered(width + 1, height + 1, PixelFormat_UInt8);
  for (int y = 0; y <= height; ++y) std::fill(bordered.GetWritableRow(y), bordered.GetWritableRow(y) + width + 1, 255);
  Image integral;
  ASSERT_TRUE(IntegralImage(bordered, integral));
  EXPECT_EQ(IntegralAt(integral, width, height), uint32_t(255ull * width * height));
  const int x0 = 3000, y0 = 1100, x1 = 4096, y1 = 2160;
  const uint32_t box = IntegralAt(integral, x1, y1) - IntegralAt(integral, x0, y1) - IntegralAt(integral, x1, y0) +
                       IntegralAt(integral, x0, y0);
  EXPECT_EQ(box, 255u * uint32_t(x1 - x0) * uint32_t(y1 - y0));
}

TEST(DetectionIntegrals, RefusalsLeaveTheDestinationAlone) {
  const Image rgb = MakeImage(4, 3, PixelFormat_RGB, [](int x, int, int) { return uint8_t(x); });
  const Image rgba = MakeImage(4, 3, PixelFormat_RGBA, [](int x, int, int) { return uint8_t(x); });
  const std::vector<uint8_t> rgbTable(kRGBColourTableSize, 1);
  Image untouched(2, 2, PixelFormat_Float32);
  // A 32^3 table is too short for a YUV source; one entry short is too short for RGB.
  EXPECT_FALSE(ColourTableIntegral(AsYUV(rgb), rgbTable.data(), rgbTable.size(), untouched));
  EXPECT_FALSE(ColourTableIntegral(rgb, rgbTable.data(), rgbTable.size() - 1, untouched));
  EXPECT_FALSE(ColourTableIntegral(rgb, nullptr, rgbTable.size(), untouched));
  EXPECT_FALSE(ColourTableIntegral(rgba, rgbTable.data(), rgbTable.size(), untouched));
  EXPECT_FALSE(GreyWithBorder(rgba, untouched));
  EXPECT_FALSE(GreyWithBorder(Image(), untouched));
  EXPECT_FALSE(IntegralImage(rgb, untouched));
  EXPECT_TRUE(untouched.GetDescriptor().Matches(2, 2, PixelFormat_Float32));
  // A table of exactly the size needed is enough: every score 1 counts pixels.
  Image counts;
  ASSERT_TRUE(ColourTableIntegral(rgb, rgbTable.data(), rgbTable.size(), counts));
  EXPECT_EQ(IntegralAt(counts, 4, 3), 12u);
  EXPECT_EQ(IntegralAt(counts, 2, 3), 6u);
}

TEST(DetectionIntegrals, ParallelismClaimsThePoolOrAnswersOne) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, 4);
  const int workers = WorkerPool::GetWorkerCount();
  if (workers < 2) GTEST_SKIP() << "the process's pool has one worker";
  EXPECT_EQ(GetParallelism(), workers);
  // The caller holds the pool now: a second request gets nothing.
  EXPECT_EQ(WorkerPool::Acquire(), 0);
  WorkerPool::Release();
  // While another holder has it, the answer is 1 and nothing is claimed.
  ASSERT_EQ(WorkerPool::Acquire(), workers);
  int answer = 0;
  std::thread other([&] { answer = GetParallelism(); });
  other.join();
  EXPECT_EQ(answer, 1);
  WorkerPool::Release();
  EXPECT_EQ(GetParallelism(), workers);
  WorkerPool::Release();
}

TEST(DetectionIntegrals, ParallelismIsOneWithASingleWorker) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, 1);
  if (WorkerPool::GetWorkerCount() != 1) GTEST_SKIP() << "the process's pool was made with more workers";
  EXPECT_EQ(GetParallelism(), 1);
  EXPECT_EQ(WorkerPool::Acquire(), 0);
}

}  // namespace
}  // namespace vek::gfx
