#include "unit_webcam_service/gfx/filters/BoxBlur.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx {
namespace {

class BlockTagBoxBlurTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

std::array<uint8_t, 256> Identity() {
  std::array<uint8_t, 256> curve;
  for (int v = 0; v < 256; ++v) curve[size_t(v)] = uint8_t(v);
  return curve;
}

std::array<uint8_t, 256> HardEdge() {
  std::array<uint8_t, 256> curve;
  for (int v = 0; v < 256; ++v) curve[size_t(v)] = uint8_t(std::clamp(10 * v - 1152, 0, 255));
  return curve;
}

// The rule read per pixel: a block is uniform when every mapped value of it and of a one-pixel
// margin is 0 (or 255); blocks within w four-neighbour block steps of a mixed block are mixed too;
// a pixel of a uniform block takes the block's value, any other the truncated mean of the mapped
// values of its window inside the image.
Image Reference(const Image& inSource, int inRadius, const std::array<uint8_t, 256>& inCurve) {
  const int w = int(inSource.GetWidth()), h = int(inSource.GetHeight());
  const int bw = (w + 15) / 16, bh = (h + 15) / 16;
  auto start = [](int i, int size, int blocks) { return int(int64_t(i) * size / blocks); };
  std::vector<int> tag(size_t(bw) * bh);
  for (int j = 0; j < bh; ++j) {
    for (int i = 0; i < bw; ++i) {
      bool allZero = true, allFull = true;
      for (int y = std::max(start(j, h, bh) - 1, 0); y < std::min(start(j + 1, h, bh) + 1, h); ++y) {
        for (int x = std::max(start(i, w, bw) - 1, 0); x < std::min(start(i + 1, w, bw) + 1, w); ++x) {
          const uint8_t v = inCurve[inSource.GetRow(y)[x]];
          allZero = allZero && v == 0;
          allFull = allFull && v == 255;
        }
      }
      tag[size_t(j) * bw + i] = allZero ? 0 : allFull ? 255 : 128;
    }
  }
  const int steps = (inRadius + 15) / 16 + 1;
  std::vector<int> mixedTag = tag;
  for (int j = 0; j < bh; ++j) {
    for (int i = 0; i < bw; ++i) {
      for (int jj = 0; jj < bh; ++jj) {
        for (int ii = 0; ii < bw; ++ii) {
          if (tag[size_t(jj) * bw + ii] == 128 && std::abs(ii - i) + std::abs(jj - j) <= steps) mixedTag[size_t(j) * bw + i] = 128;
        }
      }
    }
  }
  std::vector<int> columnBlock(static_cast<size_t>(w)), rowBlock(static_cast<size_t>(h));
  for (int i = 0; i < bw; ++i) {
    for (int x = start(i, w, bw); x < start(i + 1, w, bw); ++x) columnBlock[size_t(x)] = i;
  }
  for (int j = 0; j < bh; ++j) {
    for (int y = start(j, h, bh); y < start(j + 1, h, bh); ++y) rowBlock[size_t(y)] = j;
  }
  // Plain running totals of the mapped values, so a window's sum is four lookups.
  std::vector<int64_t> total(size_t(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      total[size_t(y + 1) * (w + 1) + x + 1] = inCurve[inSource.GetRow(y)[x]] + total[size_t(y) * (w + 1) + x + 1] +
                                               total[size_t(y + 1) * (w + 1) + x] - total[size_t(y) * (w + 1) + x];
    }
  }
  Image out(inSource.GetWidth(), inSource.GetHeight(), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int block = rowBlock[size_t(y)] * bw + columnBlock[size_t(x)];
      if (mixedTag[size_t(block)] != 128) {
        out.GetWritableRow(y)[x] = uint8_t(mixedTag[size_t(block)]);
        continue;
      }
      const int y0 = std::max(y - inRadius, 0), y1 = std::min(y + inRadius + 1, h);
      const int x0 = std::max(x - inRadius, 0), x1 = std::min(x + inRadius + 1, w);
      const int64_t sum = total[size_t(y1) * (w + 1) + x1] - total[size_t(y0) * (w + 1) + x1] -
                          total[size_t(y1) * (w + 1) + x0] + total[size_t(y0) * (w + 1) + x0];
      out.GetWritableRow(y)[x] = uint8_t(sum / (int64_t(y1 - y0) * (x1 - x0)));
    }
  }
  return out;
}

void ExpectSame(const Image& inA, const Image& inB, const std::string& inWhat) {
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    ASSERT_TRUE(std::equal(inA.GetRow(int(y)), inA.GetRow(int(y)) + inA.GetWidth(), inB.GetRow(int(y)))) << inWhat << " row " << y;
  }
}

Image Matte() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kPlantMatte);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_UInt8);
}

TEST_F(BlockTagBoxBlurTest, EqualsTheWindowMeanOnARealMatte) {
  const Image matte = Matte();
  if (!matte.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPlantMatte);
  const Image part(matte, Rect{0, 0, 301, 237}, true);  // sizes that are not multiples of 16
  for (const auto& [curveName, curve] : {std::pair{"identity", Identity()}, std::pair{"hard edge", HardEdge()}}) {
    for (int radius : {0, 3, 17, 40}) {
      const std::string what = std::string(curveName) + " radius " + std::to_string(radius);
      Image out(part.GetWidth(), part.GetHeight(), PixelFormat_UInt8);
      ASSERT_TRUE(BlockTagBoxBlur(part, radius, curve.data(), out)) << what;
      ExpectSame(out, Reference(part, radius, curve), what);

      Image inPlace = part;
      inPlace.MakeWritable();
      ASSERT_TRUE(BlockTagBoxBlur(inPlace, radius, curve.data(), inPlace)) << what;
      ExpectSame(inPlace, out, what + " in place");

      // In place on pixels another image shares: the blur gets a buffer of its own (and must then
      // treat it as in place), the other image keeps its pixels.
      Image before = part;
      before.MakeWritable();
      Image shared = part;
      ASSERT_TRUE(BlockTagBoxBlur(shared, radius, curve.data(), shared)) << what;
      ExpectSame(shared, out, what + " in place on shared pixels");
      ExpectSame(part, before, what + " the sharer");
    }
  }
}

TEST_F(BlockTagBoxBlurTest, UniformAndSinglePixelMattes) {
  const auto curve = Identity();
  for (int width : {16, 17, 20, 40}) {
    for (uint8_t value : {uint8_t(0), uint8_t(255)}) {
      Image flat(uint32_t(width), 19, PixelFormat_UInt8);
      for (int y = 0; y < 19; ++y) std::fill_n(flat.GetWritableRow(y), width, value);
      Image out(uint32_t(width), 19, PixelFormat_UInt8);
      ASSERT_TRUE(BlockTagBoxBlur(flat, 6, curve.data(), out));
      ExpectSame(out, flat, "flat width " + std::to_string(width));
    }
    Image dot(uint32_t(width), 33, PixelFormat_UInt8);
    for (int y = 0; y < 33; ++y) std::fill_n(dot.GetWritableRow(y), width, 0);
    dot.GetWritableRow(20)[width / 2] = 255;
    Image out(uint32_t(width), 33, PixelFormat_UInt8);
    ASSERT_TRUE(BlockTagBoxBlur(dot, 4, curve.data(), out));
    ExpectSame(out, Reference(dot, 4, curve), "dot width " + std::to_string(width));
    EXPECT_EQ(out.GetRow(20)[width / 2], 255 / 81);
    ASSERT_TRUE(BlockTagBoxBlur(dot, 0, curve.data(), out));
    ExpectSame(out, dot, "radius 0");
  }
}

// The blur keeps its copy, tags and totals from call to call: mattes that shrink, grow and come
// back, in place and into another image, each give the rule's result for themselves alone.
TEST_F(BlockTagBoxBlurTest, MattesOfChangingSizesShareNothing) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int mRadius;
    bool mInPlace;
  };
  const Frame frames[] = {{96, 64, 5, true},   {96, 64, 5, true},  {40, 33, 3, true}, {96, 64, 17, false},
                          {160, 90, 9, true},  {96, 64, 5, false}, {96, 64, 5, true}};
  const auto curve = HardEdge();
  uint32_t seed = 3;
  for (const Frame& f : frames) {
    const std::string what = std::to_string(f.mWidth) + "x" + std::to_string(f.mHeight) + (f.mInPlace ? " in place" : "");
    // Opaque and clear areas split by a ragged edge that moves from frame to frame.
    Image matte(f.mWidth, f.mHeight, PixelFormat_UInt8);
    for (uint32_t y = 0; y < f.mHeight; ++y)
      for (uint32_t x = 0; x < f.mWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t edge = f.mWidth / 3 + (seed >> 16) % 7 + y / 4;
        matte.GetWritableRow(int(y))[x] = x < edge ? 255 : x < edge + 3 ? uint8_t(seed >> 24) : 0;
      }
    const Image expected = Reference(matte, f.mRadius, curve);
    Image out(f.mWidth, f.mHeight, PixelFormat_UInt8);
    Image& target = f.mInPlace ? matte : out;
    ASSERT_TRUE(BlockTagBoxBlur(matte, f.mRadius, curve.data(), target)) << what;
    ExpectSame(target, expected, what);
  }
}

TEST_F(BlockTagBoxBlurTest, MismatchesTouchNothing) {
  const auto curve = Identity();
  Image source(20, 10, PixelFormat_UInt8);
  Image out(20, 11, PixelFormat_UInt8);
  for (int y = 0; y < 11; ++y) std::fill_n(out.GetWritableRow(y), 20, 7);
  EXPECT_FALSE(BlockTagBoxBlur(source, 2, curve.data(), out));
  EXPECT_EQ(out.GetRow(3)[3], 7);
  Image rgb(20, 11, PixelFormat_RGB);
  EXPECT_FALSE(BlockTagBoxBlur(rgb, 2, curve.data(), out));
  Image rgbOut(20, 10, PixelFormat_RGB);
  EXPECT_FALSE(BlockTagBoxBlur(source, 2, curve.data(), rgbOut)) << "an output of another pixel size";
}

}  // namespace
}  // namespace vek::gfx
