#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

class EdgeGrowingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

Image Field(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::fill_n(image.GetWritableRow(y), inWidth, inValue);
  return image;
}

uint8_t At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

// Multi-source breadth-first distances through from-valued pixels, as the rule's result reads.
Image Reference(const Image& inImage, const Rect& inRect, uint8_t inSeed, uint8_t inFrom, uint8_t inTo, int inSteps) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  Image out(inImage.GetWidth(), inImage.GetHeight(), PixelFormat_UInt8);
  std::vector<int> distance(size_t(w) * h, -1);
  std::deque<std::pair<int, int>> queue;
  for (int y = 0; y < h; ++y) {
    std::copy_n(inImage.GetRow(y), w, out.GetWritableRow(y));
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= inRect.x0 && x < inRect.x1 && y >= inRect.y0 && y < inRect.y1;
      if (inside && At(inImage, x, y) == inSeed) {
        distance[size_t(y) * w + x] = 0;
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const int d = distance[size_t(y) * w + x];
    if (d == inSteps) continue;
    const int dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
    for (int k = 0; k < 4; ++k) {
      const int nx = x + dx[k], ny = y + dy[k];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      if (distance[size_t(ny) * w + nx] >= 0 || At(inImage, nx, ny) != inFrom) continue;
      distance[size_t(ny) * w + nx] = d + 1;
      out.GetWritableRow(ny)[nx] = inTo;
      queue.emplace_back(nx, ny);
    }
  }
  return out;
}

void ExpectSame(const Image& inA, const Image& inB, const char* inWhat) {
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    for (uint32_t x = 0; x < inA.GetWidth(); ++x) {
      ASSERT_EQ(At(inA, int(x), int(y)), At(inB, int(x), int(y))) << inWhat << " at " << x << "," << y;
    }
  }
}

TEST_F(EdgeGrowingTest, ASinglePixelGrowsADiamond) {
  Image image = Field(9, 9, 0);
  image.GetWritableRow(4)[4] = 255;
  AddEdge(image, 255, 0, 128, 2);
  int banded = 0;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const int d = std::abs(x - 4) + std::abs(y - 4);
      const uint8_t expected = d == 0 ? 255 : d <= 2 ? 128 : 0;
      ASSERT_EQ(At(image, x, y), expected) << x << "," << y;
      banded += expected == 128;
    }
  }
  EXPECT_EQ(banded, 12);

  Image unchanged = Field(9, 9, 0);
  unchanged.GetWritableRow(4)[4] = 255;
  const Image before = Reference(unchanged, Rect{0, 0, 9, 9}, 255, 0, 128, 0);
  AddEdge(unchanged, 255, 0, 128, 0);
  ExpectSame(unchanged, before, "no steps");
  AddEdge(unchanged, 255, 255, 128, 3);  // seed = from: nothing
  AddEdge(unchanged, 255, 0, 0, 3);      // to = from: nothing
  ExpectSame(unchanged, before, "refused arguments");
}

TEST_F(EdgeGrowingTest, SeedsComeFromTheRectangleButGrowthLeavesIt) {
  Image image = Field(12, 6, 0);
  image.GetWritableRow(1)[1] = 255;   // inside
  image.GetWritableRow(1)[10] = 255;  // outside
  image.GetWritableRow(4)[5] = 255;   // inside, walled in by 7s
  for (auto [x, y] : {std::pair{4, 4}, {6, 4}, {5, 3}, {5, 5}}) image.GetWritableRow(y)[x] = 7;
  const Rect rect{0, 0, 8, 6};
  const Image expected = Reference(image, rect, 255, 0, 128, 4);
  AddEdgeInRect(image, rect, 255, 0, 128, 4);
  ExpectSame(image, expected, "rectangle");
  EXPECT_EQ(At(image, 5, 1), 128) << "four steps from (1, 1)";
  EXPECT_EQ(At(image, 10, 2), 0) << "the seed outside the rectangle grows nothing";
}

// A real trimap, grown both ways, through a view whose rows are longer than its width.
TEST_F(EdgeGrowingTest, EqualsBreadthFirstDistancesOnARealTrimap) {
  VEK_REQUIRE_TEST_DATA(trimapPath, vek::testing::data::kPlantTrimap);
  std::ifstream file(trimapPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image trimap = DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_UInt8);
  ASSERT_TRUE(trimap.IsValid());
  const Image parent(trimap, Rect{10, 10, int32_t(trimap.GetWidth()) - 10, int32_t(trimap.GetHeight()) - 10}, true);
  for (auto [seed, from, to, steps] : {std::tuple{255, 128, 255, 6}, std::tuple{128, 0, 128, 9}, std::tuple{255, 0, 128, 3}}) {
    Image image = parent;
    image.MakeWritable();
    const Image expected = Reference(image, Rect{0, 0, int32_t(image.GetWidth()), int32_t(image.GetHeight())},
                                     uint8_t(seed), uint8_t(from), uint8_t(to), steps);
    AddEdge(image, uint8_t(seed), uint8_t(from), uint8_t(to), steps);
    ExpectSame(image, expected, "trimap");
  }
  Image padded(trimap, Rect{20, 20, 220, 180});  // a view: the parent's stride
  ASSERT_GT(padded.GetStride(), int32_t(padded.GetWidth()));
  Image copy(padded, Rect{0, 0, 200, 160}, true);
  const Image expected = Reference(copy, Rect{0, 0, 200, 160}, 128, 0, 128, 5);
  AddEdge(padded, 128, 0, 128, 5);
  ExpectSame(padded, expected, "padded rows");
}

// The search keeps its point lists from call to call on a thread: over fields that grow and shrink
// (the large ones searched on the pool), each growth is still the breadth-first one.
TEST_F(EdgeGrowingTest, GrowthsOfChangingSizesShareNothing) {
  struct Call {
    int w, h;
    Rect rect;
    int steps;
  };
  const Call calls[] = {{320, 240, {0, 0, 320, 240}, 3}, {40, 30, {5, 4, 30, 25}, 2}, {320, 240, {10, 20, 300, 200}, 5},
                        {17, 9, {0, 0, 17, 9}, 1},       {400, 300, {0, 0, 400, 300}, 2}, {40, 30, {0, 0, 40, 30}, 4}};
  uint32_t seed = 11;
  for (const Call& c : calls) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    // Blobs of 255 in a field of 128 with scattered 0: growth from 255 into 128 through the gaps.
    Image image(uint32_t(c.w), uint32_t(c.h), PixelFormat_UInt8);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = (seed >> 16) % 100;
        image.GetWritableRow(y)[x] = ((x / 11 + y / 7) % 5 == 0) ? 255 : r < 15 ? 0 : 128;
      }
    const Image expected = Reference(image, c.rect, 255, 128, 64, c.steps);
    AddEdgeInRect(image, c.rect, 255, 128, 64, c.steps);
    ExpectSame(image, expected, what.c_str());
  }
}

TEST_F(EdgeGrowingTest, UpwardRunsAndDiscs) {
  Image image = Field(4, 6, 0);
  image.GetWritableRow(2)[1] = 255;
  image.GetWritableRow(5)[2] = 255;
  image.GetWritableRow(2)[2] = 9;  // stops the run of column 2 below it
  AddEdgeUpInRect(image, Rect{0, 0, 4, 6}, 255, 0, 128, 5);
  EXPECT_EQ(At(image, 1, 1), 128);
  EXPECT_EQ(At(image, 1, 0), 128);
  EXPECT_EQ(At(image, 2, 4), 128);
  EXPECT_EQ(At(image, 2, 3), 128);
  EXPECT_EQ(At(image, 2, 2), 9);
  EXPECT_EQ(At(image, 2, 1), 0);

  Image disc = Field(7, 7, 0);
  disc.GetWritableRow(3)[3] = 250;
  FillDiscMax(disc, 3, 3, 0, 100);
  EXPECT_EQ(At(disc, 3, 3), 250) << "pixels above the value keep theirs";
  EXPECT_EQ(At(disc, 2, 3), 0);
  FillDiscMax(disc, 0, 0, 2, 100);  // clipped at the corner: rows 0..2, half widths 2, 1, 0
  const uint8_t expected[3][4] = {{100, 100, 100, 0}, {100, 100, 0, 0}, {100, 0, 0, 0}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(disc, x, y), expected[y][x]) << x << "," << y;
  }
}

}  // namespace
}  // namespace vek::gfx
