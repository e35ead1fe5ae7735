#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"

#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::fill_n(image.GetWritableRow(y), inWidth, inValue);
  return image;
}

uint8_t At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }
void Set(Image& ioImage, int inX, int inY, uint8_t inValue) { ioImage.GetWritableRow(inY)[inX] = inValue; }

bool Removed(int inD, int inN) {
  return inN >= 14 || (inD >= 208 && inN >= 8) || (inD >= 224 && inN >= 4) || (inD >= 240 && inN >= 2);
}

// One value in a valid depth of 100s with zeros at the listed offsets from it; what both filters
// make of it. FilterDepth counts positions beyond the left, right and top edges (5 per missing row
// above), the history form counts only zeros inside the image.
TEST(DepthCameraFilter, RemovesValuesByTheirInvalidNeighbours) {
  auto filter = CreateDepthCameraFilter();
  ASSERT_TRUE(filter);
  struct Case {
    const char* what;
    int x, y;
    uint8_t value;
    int zeros;  // taken in order from the window round the pixel, inside the image
    bool filteredKeeps, historyKeeps;
  } cases[] = {
      {"250, one zero", 8, 8, 250, 1, true, true},
      {"250, two zeros", 8, 8, 250, 2, false, false},
      {"100, 13 zeros", 8, 8, 100, 13, true, true},
      {"100, 14 zeros", 8, 8, 100, 14, false, false},
      {"208, 7 zeros", 8, 8, 208, 7, true, true},
      {"208, 8 zeros", 8, 8, 208, 8, false, false},
      {"224, 3 zeros", 8, 8, 224, 3, true, true},
      {"224, 4 zeros", 8, 8, 224, 4, false, false},
      // n = 2 x 3 missing columns + 10 missing rows = 16.
      {"230 top-left", 0, 0, 230, 0, false, true},
      // n = 2 x 3 missing columns on the right; rows below the image count nothing.
      {"230 bottom-right", 16, 16, 230, 0, false, true},
      {"200 bottom-right", 16, 16, 200, 0, true, true},
      // Row 1 misses one row above: n = 5 + zeros.
      {"208 in row 1, 2 zeros", 8, 1, 208, 2, true, true},
      {"208 in row 1, 3 zeros", 8, 1, 208, 3, false, true},
      // Row 0 misses two rows above: n = 10 + zeros.
      {"100 in row 0, 3 zeros", 8, 0, 100, 3, true, true},
      {"100 in row 0, 4 zeros", 8, 0, 100, 4, false, true},
  };
  for (const Case& c : cases) {
    Image depth = Grey(17, 17, 100);
    Set(depth, c.x, c.y, c.value);
    int placed = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = c.x + dx, y = c.y + dy;
        if ((dx || dy) && x >= 0 && y >= 0 && x < 17 && y < 17 && placed < c.zeros) {
          Set(depth, x, y, 0);
          ++placed;
        }
      }
    ASSERT_EQ(placed, c.zeros) << c.what;
    Image out = Grey(17, 17, 1), cleaned = Grey(17, 17, 1), filled = Grey(17, 17, 1);
    filter->FilterDepth(depth, out);
    EXPECT_EQ(At(out, c.x, c.y), c.filteredKeeps ? c.value : 0) << c.what;
    const Image colour = testing::MakeRGB(17, 17, 0, 0, 0);
    filter->FilterDepthWithHistory(colour, Grey(17, 17, 9), colour, depth, cleaned, filled);
    EXPECT_EQ(At(cleaned, c.x, c.y), c.historyKeeps ? c.value : 0) << c.what;
    // Unchanged colour: a removed value is filled from the previous depth.
    EXPECT_EQ(At(filled, c.x, c.y), c.historyKeeps ? c.value : 9) << c.what;
  }
}

class DepthCameraFilterWorkers : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, GetParam()); }
};

// Random depth with many holes against the windows counted one by one, for one and eight workers.
TEST_P(DepthCameraFilterWorkers, MatchesWindowCountsEverywhere) {
  // Large enough to be shared out on the pool (smaller frames run on the calling thread).
  const int w = 301, h = 223;
  std::mt19937 random(7);
  Image depth(w, h, PixelFormat_UInt8), previous(w, h, PixelFormat_UInt8);
  Image colour(w, h, PixelFormat_RGB), previousColour(w, h, PixelFormat_RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Set(depth, x, y, random() % 4 == 0 ? 0 : uint8_t(150 + random() % 106));
      Set(previous, x, y, uint8_t(random()));
      testing::SetPixel(colour, x, y, 100, 100, 100);
      // Colour changes of 0 to 30 over the three channels.
      const int change = int(random() % 31);
      testing::SetPixel(previousColour, x, y, uint8_t(100 + change / 3), uint8_t(100 - change / 3),
                        uint8_t(100 + change - 2 * (change / 3)));
    }
  auto filter = CreateDepthCameraFilter();
  Image out = Grey(w, h, 1), cleaned = Grey(w, h, 1), filled = Grey(w, h, 1);
  filter->FilterDepth(depth, out);
  filter->FilterDepthWithHistory(previousColour, previous, colour, depth, cleaned, filled);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int outside = 0, inside = 0;
      for (int yy = y - 2; yy <= y + 2; ++yy) {
        if (yy >= h) continue;
        for (int xx = x - 2; xx <= x + 2; ++xx) {
          const bool in = yy >= 0 && xx >= 0 && xx < w;
          if (!in || At(depth, xx, yy) == 0) ++outside;
          if (in && At(depth, xx, yy) == 0) ++inside;
        }
      }
      const int d = At(depth, x, y);
      const std::string where = std::to_string(x) + "," + std::to_string(y);
      ASSERT_EQ(At(out, x, y), d && !Removed(d, outside) ? d : 0) << where;
      const int kept = d && !Removed(d, inside) ? d : 0;
      ASSERT_EQ(At(cleaned, x, y), kept) << where;
      const uint8_t* a = colour.GetRow(y) + 3 * x;
      const uint8_t* b = previousColour.GetRow(y) + 3 * x;
      const int change = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      ASSERT_EQ(At(filled, x, y), kept == 0 && change < 16 ? At(previous, x, y) : kept) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Pools, DepthCameraFilterWorkers, ::testing::Values(1u, 8u));

TEST(DepthCameraFilter, AllZeroDepthFillsOnlyWhereTheColourStayed) {
  auto filter = CreateDepthCameraFilter();
  Image colour = testing::MakeRGB(3, 1, 50, 50, 50), previousColour = testing::MakeRGB(3, 1, 50, 50, 50);
  testing::SetPixel(previousColour, 1, 0, 55, 45, 55);  // 15
  testing::SetPixel(previousColour, 2, 0, 58, 42, 50);  // 16
  Image previous = Grey(3, 1, 77), depth = Grey(3, 1, 0), out = Grey(3, 1, 1), cleaned = Grey(3, 1, 1),
        filled = Grey(3, 1, 1);
  filter->FilterDepthWithHistory(previousColour, previous, colour, depth, cleaned, filled);
  EXPECT_EQ(std::vector<uint8_t>(cleaned.GetRow(0), cleaned.GetRow(0) + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(filled.GetRow(0), filled.GetRow(0) + 3), (std::vector<uint8_t>{77, 77, 0}));
  Image wide = Grey(6, 4, 0), wideOut = Grey(6, 4, 1);
  filter->FilterDepth(wide, wideOut);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(wideOut, x, y), 0);
}

TEST(DepthCameraFilter, ThresholdUsesTheLowByte) {
  auto filter = CreateDepthCameraFilter();
  Image image = Grey(4, 1, 0);
  const uint8_t values[] = {0, 44, 45, 255};
  for (int x = 0; x < 4; ++x) Set(image, x, 0, values[x]);
  filter->ThresholdDepth(image, 300);  // 300 & 255 = 44
  EXPECT_EQ(std::vector<uint8_t>(image.GetRow(0), image.GetRow(0) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
}

// What the callers never pass leaves the outputs as they were.
TEST(DepthCameraFilter, RefusedInputsLeaveOutputsUnchanged) {
  auto filter = CreateDepthCameraFilter();
  const Image colour = testing::MakeRGB(8, 8, 0, 0, 0);
  struct Case {
    const char* what;
    Image depth, out;
  } cases[] = {
      {"rows of 4", Grey(4, 8, 0), Grey(4, 8, 66)},
      {"colour depth", testing::MakeRGB(8, 8, 0, 0, 0), Grey(8, 8, 66)},
      {"output of another size", Grey(8, 8, 0), Grey(8, 7, 66)},
      {"output of another pixel size", Grey(8, 8, 0), testing::MakeRGB(8, 8, 66, 66, 66)},
  };
  for (Case& c : cases) {
    const Image before(c.out, Rect{0, 0, int32_t(c.out.GetWidth()), int32_t(c.out.GetHeight())}, true);
    filter->FilterDepth(c.depth, c.out);
    filter->FilterDepthWithHistory(colour, Grey(8, 8, 0), colour, c.depth, c.out, c.out);
    for (uint32_t y = 0; y < c.out.GetHeight(); ++y)
      EXPECT_TRUE(std::equal(before.GetRow(int(y)), before.GetRow(int(y)) + c.out.GetWidth() * c.out.GetBytesPerPixel(),
                             c.out.GetRow(int(y))))
          << c.what;
  }
  Image unallocated, filled = Grey(8, 8, 66);
  filter->FilterDepth(Grey(8, 8, 0), unallocated);
  filter->FilterDepthWithHistory(colour, Grey(8, 8, 0), colour, Grey(8, 8, 0), unallocated, filled);
  EXPECT_FALSE(unallocated.IsValid());
  EXPECT_EQ(At(filled, 3, 3), 66);
  // A previous colour of another size.
  Image cleaned = Grey(8, 8, 66);
  filter->FilterDepthWithHistory(testing::MakeRGB(8, 7, 0, 0, 0), Grey(8, 8, 0), colour, Grey(8, 8, 0), cleaned,
                                 filled);
  EXPECT_EQ(At(cleaned, 3, 3), 66);
}

}  // namespace
}  // namespace vek::gfx
