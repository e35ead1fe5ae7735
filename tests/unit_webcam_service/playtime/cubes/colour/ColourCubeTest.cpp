#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeMemory.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/cubes/colour/ColourCubeReference.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestPool.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vek::gfx;
using vek::testing::FlatImage;
using vek::testing::MakeImage;
using vek::testing::ReferenceCube;
using vek::testing::SamePixels;

namespace {

using vek::testing::GreyRendering;
using vek::testing::Photo;

void ExpectCubeAsReference(const ColourCube& cube, const ReferenceCube& reference, const std::string& what) {
  int tables = 0, sums = 0, counts = 0;
  for (int i = 0; i < 4096; ++i) {
    tables += cube.GetTable()[i] != reference.table[i];
    sums += cube.GetSums()[i] != reference.sums[i];
    counts += cube.GetCounts()[i] != reference.counts[i];
  }
  EXPECT_EQ(tables + sums + counts, 0) << what << ": cells differing in table " << tables << ", sums " << sums
                                       << ", counts " << counts;
}

class ColourCubeTest : public ::testing::Test {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8); }
};

TEST_F(ColourCubeTest, LearnsAndPaintsPhotosInEveryModeAsStated) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photos[3] = {Photo(coffee), Photo(chelsea), Photo(astronaut)};
  for (const Image& photo : photos) ASSERT_TRUE(photo.IsValid());
  struct Frame {
    const Image& colour;
    Image grey;
    float reset;
  };
  // Grey renderings and a depth ramp; the second frame carries the first's halved weight, the third
  // starts afresh.
  const Frame frames[] = {{photos[0], GreyRendering(photos[0]), 0.0f},
                          {photos[1], vek::testing::RampMatte(451, 300), 0.0f},
                          {photos[2], GreyRendering(photos[2]), 0.3f},
                          {photos[1], GreyRendering(photos[1]), 0.5f}};
  for (int mode : {ColourCube::kLQ, ColourCube::kMQ, ColourCube::kHQ}) {
    ColourCube cube(128);
    cube.SetQualityMode(mode);
    ReferenceCube reference;
    int step = 0;
    for (const Frame& frame : frames) {
      if (vek::testing::kSanitized && step == 2) break;
      const std::string what = "mode " + std::to_string(mode) + " frame " + std::to_string(step++);
      ASSERT_TRUE(cube.ProcessColourDepths(frame.colour, frame.grey, frame.reset)) << what;
      reference.Learn(mode, frame.colour, frame.grey, frame.reset);
      ExpectCubeAsReference(cube, reference, what);
      for (const Image& photo : photos) {
        Image painted = FlatImage(int(photo.GetWidth()), int(photo.GetHeight()), PixelFormat_UInt8, 3);
        cube.Apply(photo, painted);
        EXPECT_TRUE(SamePixels(painted, reference.PaintAll(mode, photo))) << what;
      }
    }
  }
}

using ColourCubeHQWorkers = vek::testing::WorkerCountTest;

// Rows are claimed a few dozen at a time, the last claim short: every worker count paints the row
// interpolation's bytes.
TEST_P(ColourCubeHQWorkers, PaintingOnThePoolEqualsOneThreadAndTheRowInterpolation) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = Photo(coffee);
  ASSERT_TRUE(photo.IsValid());
  const int width = 211, height = 163;
  const Image frame = MakeImage(width, height, PixelFormat_RGB,
                                [&](int x, int y, int c) { return photo.GetRow(y + 70)[3 * (x + 120) + c]; });
  ColourCube cube(128);
  ASSERT_TRUE(cube.ProcessColourDepths(frame, GreyRendering(frame), 0.0f));
  Image pooled = FlatImage(width, height, PixelFormat_UInt8, 1);
  Image alone = FlatImage(width, height, PixelFormat_UInt8, 2);
  cube.Apply(frame, pooled);
  vek::testing::OnCallingThreadOnly([&] { cube.Apply(frame, alone); });
  EXPECT_TRUE(SamePixels(pooled, alone));
  Image rows = FlatImage(width, height, PixelFormat_UInt8, 3);
  for (int y = 0; y < height; ++y) InterpolateColourTableRow(frame.GetRow(y), rows.GetWritableRow(y), width, cube.GetTable());
  EXPECT_TRUE(SamePixels(pooled, rows));
  // A table of another origin paints the same way through the mode worker.
  Image direct = FlatImage(width, height, PixelFormat_UInt8, 4);
  ASSERT_TRUE(ApplyCubeHQ(frame, direct, cube.GetTable()));
  EXPECT_TRUE(SamePixels(direct, pooled));
}

INSTANTIATE_TEST_SUITE_P(Pools, ColourCubeHQWorkers, ::testing::Values(1u, 2u, 8u));

TEST_F(ColourCubeTest, CellsAndCornersOfSinglePixels) {
  // One pixel learned in a mode into a cube of 0s; then the cells that hold the value.
  struct Case {
    int mode;
    uint8_t r, g, b;
    std::vector<int> cells;  // cells learning the value (all others stay 0)
  } cases[] = {
      {ColourCube::kLQ, 247, 7, 8, {15 * 256 + 0 * 16 + 1}},
      {ColourCube::kLQ, 248, 255, 23, {15 * 256 + 15 * 16 + 1}},
      {ColourCube::kLQ, 24, 40, 56, {2 * 256 + 3 * 16 + 4}},
      // MQ on multiples of 16: every corner is the one cell.
      {ColourCube::kMQ, 32, 64, 96, {2 * 256 + 4 * 16 + 6}},
      {ColourCube::kMQ, 33, 64, 96, {2 * 256 + 4 * 16 + 6, 3 * 256 + 4 * 16 + 6}},
      // HQ: the upper corners of multiples of 16 have weight 0; 250 has both neighbours in 15.
      {ColourCube::kHQ, 32, 64, 96, {2 * 256 + 4 * 16 + 6}},
      {ColourCube::kHQ, 250, 64, 96, {15 * 256 + 4 * 16 + 6}},
      // 1/16 on each axis: corners with two or three upper cells weigh (15 x 1 x 1) >> 4 = 0 or
      // less and learn nothing.
      {ColourCube::kHQ, 17, 17, 17, {273, 274, 289, 529}},
  };
  for (const Case& c : cases) {
    ColourCube cube(0);
    cube.SetQualityMode(c.mode);
    const Image colour = MakeImage(1, 1, PixelFormat_RGB, [&](int, int, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; });
    ASSERT_TRUE(cube.ProcessColourDepths(colour, FlatImage(1, 1, PixelFormat_UInt8, 200), 0.0f));
    std::vector<int> learned;
    for (int i = 0; i < 4096; ++i)
      if (cube.GetTable()[i] != 0) {
        learned.push_back(i);
        EXPECT_EQ(cube.GetTable()[i], 200) << i;
      }
    EXPECT_EQ(learned, c.cells) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " mode " << c.mode;
  }

  // Painting: a table holding each cell's own index & 255 (HQ), read at multiples of 16 and at 250.
  ColourCube cube(0);
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b) cube.Add(16 * r, 16 * g, 16 * b, (r * 37 + g * 11 + b * 3) % 256);
  cube.Average();
  struct Paint {
    uint8_t r, g, b;
    int expected;
  } paints[] = {
      {32, 64, 96, (2 * 37 + 4 * 11 + 6 * 3) % 256},
      {250, 64, 96, (15 * 37 + 4 * 11 + 6 * 3) % 256},
      // Half way between cells 2 and 3 of R: (136 x 8 + 173 x 8) / 16, G and B on their cells.
      {40, 64, 96, (136 * 8 + 173 * 8) / 16},
  };
  for (const Paint& p : paints) {
    const Image colour = MakeImage(1, 1, PixelFormat_RGB, [&](int, int, int i) { return i == 0 ? p.r : i == 1 ? p.g : p.b; });
    Image grey = FlatImage(1, 1, PixelFormat_UInt8, 0);
    cube.Apply(colour, grey);
    EXPECT_EQ(grey.GetRow(0)[0], p.expected) << int(p.r);
  }
  // Channels above 255 count as cell 15.
  ColourCube high(0);
  high.Add(300, 255, 1000, 90);
  EXPECT_EQ(high.GetCounts()[4095], 1u);
}

TEST_F(ColourCubeTest, AverageHalvesAndResetClears) {
  ColourCube cube(7);
  cube.Add(40, 50, 60, 200);
  const int cell = 2 * 256 + 3 * 16 + 3;
  cube.Average();
  EXPECT_EQ(cube.GetTable()[cell], 200);
  EXPECT_EQ(cube.GetSums()[cell], 0u);
  EXPECT_EQ(cube.GetCounts()[cell], 0u);
  cube.Average();
  EXPECT_EQ(cube.GetTable()[cell], 200);
  EXPECT_EQ(cube.GetTable()[0], 7);

  // Three samples of 10, 20, 40: mean 23, count 1, sum 23.
  for (int v : {10, 20, 40}) cube.Add(40, 50, 60, v);
  cube.Average();
  EXPECT_EQ(cube.GetTable()[cell], 23);
  EXPECT_EQ(cube.GetCounts()[cell], 1u);
  EXPECT_EQ(cube.GetSums()[cell], 23u);

  // A frame with nothing of that cell: 0.49 keeps the sample, 0.5 clears it.
  cube.SetQualityMode(ColourCube::kLQ);
  const Image colour = FlatImage(4, 4, PixelFormat_RGB, 250);
  const Image grey = FlatImage(4, 4, PixelFormat_UInt8, 9);
  for (int i = 0; i < 4; ++i) cube.Add(40, 50, 60, 100);  // count 5, sum 423 before the frame
  ASSERT_TRUE(cube.ProcessColourDepths(colour, grey, 0.49f));
  EXPECT_EQ(cube.GetCounts()[cell], 2u);
  EXPECT_EQ(cube.GetTable()[cell], 423 / 5);
  ASSERT_TRUE(cube.ProcessColourDepths(colour, grey, 0.5f));
  EXPECT_EQ(cube.GetCounts()[cell], 0u);
  EXPECT_EQ(cube.GetSums()[cell], 0u);
  EXPECT_EQ(cube.GetCounts()[4095], 8u);  // 16 pixels, halved
  EXPECT_EQ(cube.GetTable()[4095], 9);
}

TEST_F(ColourCubeTest, ImagesThatDoNotFitChangeNothing) {
  const Image colour = FlatImage(8, 6, PixelFormat_RGB, 100);
  const Image rgba = FlatImage(8, 6, PixelFormat_RGBA, 100);
  const Image grey = FlatImage(8, 6, PixelFormat_UInt8, 200);
  const Image smaller = FlatImage(8, 5, PixelFormat_UInt8, 200);
  ColourCube cube(128);
  cube.Add(0, 0, 0, 50);
  const std::vector<uint64_t> sums(cube.GetSums(), cube.GetSums() + 4096);
  const std::vector<uint8_t> table(cube.GetTable(), cube.GetTable() + 4096);
  struct Pair {
    const Image& colour;
    const Image& grey;
  } pairs[] = {{colour, smaller}, {rgba, grey}, {colour, colour}, {Image(), grey}};
  for (const Pair& p : pairs) {
    EXPECT_FALSE(cube.ProcessColourDepths(p.colour, p.grey, 1.0f));
    uint64_t s[4096] = {}, c[4096] = {};
    EXPECT_FALSE(ProcessCubeLQ(p.colour, p.grey, s, c));
    EXPECT_FALSE(ProcessCubeMQ(p.colour, p.grey, s, c));
    EXPECT_FALSE(ProcessCubeHQ(p.colour, p.grey, s, c));
    Image out = vek::testing::Copy(p.grey);
    for (int mode : {0, 1, 2}) {
      cube.SetQualityMode(mode);
      cube.Apply(p.colour, out);
    }
    EXPECT_FALSE(ApplyCubeLQ(p.colour, out, table.data()));
    EXPECT_FALSE(ApplyCubeMQ(p.colour, out, table.data()));
    EXPECT_FALSE(ApplyCubeHQ(p.colour, out, table.data()));
    EXPECT_TRUE(SamePixels(out, p.grey));
  }
  EXPECT_TRUE(std::equal(sums.begin(), sums.end(), cube.GetSums()));
  EXPECT_TRUE(std::equal(table.begin(), table.end(), cube.GetTable()));

  // A mode outside 0..2 learns nothing but still averages, and paints nothing.
  cube.SetQualityMode(3);
  EXPECT_TRUE(cube.ProcessColourDepths(colour, grey, 0.0f));
  EXPECT_EQ(cube.GetTable()[0], 50);
  EXPECT_EQ(cube.GetCounts()[6 * 256 + 6 * 16 + 6], 0u);
  Image out = vek::testing::Copy(grey);
  cube.Apply(colour, out);
  EXPECT_TRUE(SamePixels(out, grey));
}

TEST_F(ColourCubeTest, UniformFrameLearnsItsValueExactly) {
  // 307200 pixels of one colour: the HQ sums of the heaviest corner (weight 960 >> 4 = 60) reach
  // 307200 x 60 x 255, past 2^32.
  const Image colour = MakeImage(640, 480, PixelFormat_RGB, [](int, int, int c) { return uint8_t(100 + 50 * c); });
  const Image grey = FlatImage(640, 480, PixelFormat_UInt8, 255);
  for (int mode : {ColourCube::kLQ, ColourCube::kMQ, ColourCube::kHQ}) {
    ColourCube cube(0);
    cube.SetQualityMode(mode);
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(cube.ProcessColourDepths(colour, grey, 0.0f));
    int learned = 0;
    for (int i = 0; i < 4096; ++i) {
      if (cube.GetTable()[i] == 0) continue;
      ++learned;
      EXPECT_EQ(cube.GetTable()[i], 255) << "mode " << mode << " cell " << i;
    }
    EXPECT_EQ(learned, mode == ColourCube::kLQ ? 1 : 8) << mode;
    Image painted = FlatImage(640, 480, PixelFormat_UInt8, 0);
    cube.Apply(colour, painted);
    EXPECT_TRUE(SamePixels(painted, grey)) << mode;
  }
}

TEST_F(ColourCubeTest, MemoryMergesWithinItsWeight) {
  // A cube of 4096 cells at 128 outweighs 10000 on its own: the memory is replaced every time.
  ColourCubeMemory memory(10000.0);
  const ColourCube flat(128);
  for (int merge = 0; merge < 2; ++merge) {
    ASSERT_TRUE(memory.Merge(flat));
    EXPECT_EQ(memory.GetTotalWeight(), 524288.0);
    EXPECT_EQ(memory.GetMaximum(), 128.0);
    EXPECT_EQ(memory.GetCells()[1234], 128.0f);
  }
  const Image colour = MakeImage(5, 3, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 60 + y * 20 + c); });
  Image grey = FlatImage(5, 3, PixelFormat_UInt8, 0);
  ASSERT_TRUE(memory.Apply(colour, grey));
  EXPECT_TRUE(SamePixels(grey, FlatImage(5, 3, PixelFormat_UInt8, 255)));

  // Cubes of 1s (weight 4096 each): the first two fit, the third scales the old cells by
  // (10000 - 4096) / 8192 = 0.720703125, to 2 x 0.720703125 + 1 = 2.44140625.
  ColourCubeMemory decaying(10000.0);
  const ColourCube ones(1);
  const double cells[] = {1.0, 2.0, 2.44140625}, totals[] = {4096.0, 8192.0, 10000.0};
  for (int merge = 0; merge < 3; ++merge) {
    ASSERT_TRUE(decaying.Merge(ones));
    EXPECT_EQ(decaying.GetCells()[77], float(cells[merge])) << merge;
    EXPECT_DOUBLE_EQ(decaying.GetTotalWeight(), totals[merge]) << merge;
    EXPECT_DOUBLE_EQ(decaying.GetMaximum(), cells[merge]) << merge;
  }
  // A cube of 0s weighs nothing and changes nothing.
  ASSERT_TRUE(decaying.Merge(ColourCube(0)));
  EXPECT_DOUBLE_EQ(decaying.GetTotalWeight(), 10000.0);

  // Nothing merged yet: painted 0.
  ColourCubeMemory empty(10000.0);
  Image blank = FlatImage(5, 3, PixelFormat_UInt8, 77);
  ASSERT_TRUE(empty.Apply(colour, blank));
  EXPECT_TRUE(SamePixels(blank, FlatImage(5, 3, PixelFormat_UInt8, 0)));

  // Update learns the frame in LQ: one colour at 200, the other 4095 cells at 128.
  ColourCubeMemory updated(1e9);
  const Image one = FlatImage(6, 4, PixelFormat_RGB, 40);  // nearest cell 3 on each channel
  ASSERT_TRUE(updated.Update(one, FlatImage(6, 4, PixelFormat_UInt8, 200)));
  EXPECT_EQ(updated.GetCells()[3 * 256 + 3 * 16 + 3], 200.0f);
  EXPECT_EQ(updated.GetCells()[0], 128.0f);
  EXPECT_DOUBLE_EQ(updated.GetTotalWeight(), 4095.0 * 128.0 + 200.0);
  EXPECT_FALSE(updated.Update(one, FlatImage(6, 3, PixelFormat_UInt8, 200)));
  EXPECT_DOUBLE_EQ(updated.GetTotalWeight(), 4095.0 * 128.0 + 200.0);
  // Painted at full scale: a cell times 255 / 200 in double, truncated (200 lands just below 255).
  const double scale = 255.0 / 200.0;
  Image scaled = FlatImage(6, 4, PixelFormat_UInt8, 0);
  ASSERT_TRUE(updated.Apply(FlatImage(6, 4, PixelFormat_RGB, 48), scaled));
  EXPECT_TRUE(SamePixels(scaled, FlatImage(6, 4, PixelFormat_UInt8, uint8_t(200.0 * scale))));
  ASSERT_TRUE(updated.Apply(FlatImage(6, 4, PixelFormat_RGB, 0), scaled));
  EXPECT_TRUE(SamePixels(scaled, FlatImage(6, 4, PixelFormat_UInt8, 163)));
}

}  // namespace
