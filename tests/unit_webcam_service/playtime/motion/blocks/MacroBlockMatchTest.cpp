// The block matcher driver: its set-up (pyramid levels, refinement passes, grids), the frame
// rules (first frame, wrong size), the global motion and foreground mask of a panned photo, the
// field of a patch moving over a still texture, the removal of the common small motion and the
// deviation image, and identical results for every processor count; plus the statistics of a
// vector image, worked out by hand.
#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"
#include "unit_webcam_service/playtime/motion/blocks/VectorStatistics.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::Copy;
using vek::testing::Displaced;
using vek::testing::FloatAt;
using vek::testing::LoadPhoto;
using vek::testing::SamePixels;
using vek::testing::SmoothTexture;

struct Vec3 {
  float x, y, z;
};

// An "RGB32f" image of the rows of entries, top to bottom.
Image Vectors(const std::vector<std::vector<Vec3>>& inRows) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), PixelFormat_RGB32f);
  for (size_t y = 0; y < inRows.size(); ++y) {
    float* row = reinterpret_cast<float*>(image.GetWritableRow(int(y)));
    for (size_t x = 0; x < inRows[y].size(); ++x) {
      row[3 * x] = inRows[y][x].x;
      row[3 * x + 1] = inRows[y][x].y;
      row[3 * x + 2] = inRows[y][x].z;
    }
  }
  return image;
}

// A w x h field: the border all one entry, the interior in raster order from inInterior, then
// weightless entries.
Image Field(int inWidth, int inHeight, Vec3 inBorder, const std::vector<Vec3>& inInterior) {
  std::vector<std::vector<Vec3>> rows(size_t(inHeight), std::vector<Vec3>(size_t(inWidth), inBorder));
  size_t next = 0;
  for (int y = 1; y < inHeight - 1; ++y)
    for (int x = 1; x < inWidth - 1; ++x)
      rows[size_t(y)][size_t(x)] = next < inInterior.size() ? inInterior[next++] : Vec3{0, 0, 0};
  return Vectors(rows);
}

TEST(VectorStatistics, DominantVectorIsTheLastOfTheFullestBin) {
  // 6 entries round to (1, 1), the last of them (0.6, 1.4); 5 round to (-2, 0); the border holds
  // many (7, 7) that must not count. Interior of 6 x 5: 12 entries, the last one weightless.
  std::vector<Vec3> interior{{1.2f, 0.9f, 1}, {-2.f, 0.f, 1}, {0.8f, 1.1f, 1}, {-2.1f, 0.2f, 1},
                             {1.f, 1.f, 1},   {-1.9f, 0.f, 1}, {1.4f, 0.6f, 1}, {-2.f, -.3f, 1},
                             {1.f, 1.3f, 1},  {-2.4f, 0.f, 1}, {0.6f, 1.4f, 1}, {1.f, 1.f, 0}};
  double x = 9, y = 9;
  DominantVector(Field(6, 5, {7, 7, 1}, interior), x, y);
  EXPECT_EQ(x, double(0.6f));
  EXPECT_EQ(y, double(1.4f));
  // Missing components do not take part.
  interior[1] = {-199991.f, -199991.f, 1};
  interior[3] = {-199997.f, 0.f, 1};
  DominantVector(Field(6, 5, {7, 7, 1}, interior), x, y);
  EXPECT_EQ(x, double(0.6f));
}

TEST(VectorStatistics, DistanceRangeSkipsTheOuterFivePercent) {
  // 20 interior entries from the reference (1, 1): 19 at distance 0 and one at (3, 4), length 5.
  // Longest first: 1/20 = 0.05 reaches 5 percent at once, largest = 5; shortest: 0.
  std::vector<Vec3> interior(19, Vec3{1, 1, 1});
  interior.push_back({4, 5, 1});
  double smallest = 99, largest = -99;
  EXPECT_DOUBLE_EQ(VectorDistanceRange(Field(7, 6, {50, 50, 1}, interior), 1, 1, smallest, largest), 51.0);
  EXPECT_DOUBLE_EQ(smallest, 0.0);
  EXPECT_DOUBLE_EQ(largest, 5.0);

  // 10 at distance 0, 6 at length 1 (0, 1), 4 at length 5: longest bin 4/20 = 0.2 -> 5; shortest
  // 10/20 -> 0. Then a mean over two bins: 18 at 0 and 2 at length 2 (2, 0) with the far one:
  // longest 1/21 < 0.05, then + 2 -> 3/21: (5 + 2 x 2) / 3 = 3.
  interior.assign(10, Vec3{1, 1, 1});
  interior.insert(interior.end(), 6, Vec3{1, 2, 1});
  interior.insert(interior.end(), 4, Vec3{4, 5, 1});
  EXPECT_DOUBLE_EQ(VectorDistanceRange(Field(7, 6, {}, interior), 1, 1, smallest, largest), 51.0);
  interior.assign(18, Vec3{1, 1, 1});
  interior.insert(interior.end(), 2, Vec3{3, 1, 1});
  interior.push_back({4, 5, 1});
  EXPECT_DOUBLE_EQ(VectorDistanceRange(Field(9, 5, {}, interior), 1, 1, smallest, largest), 85.0);
  EXPECT_DOUBLE_EQ(largest, 3.0);
}

TEST(VectorStatistics, EmptyAndSingleBinFields) {
  double x = 9, y = 9, smallest = 7, largest = 8;
  const Image weightless = Field(5, 5, {3, 3, 1}, std::vector<Vec3>(9, Vec3{2, 2, 0}));
  DominantVector(weightless, x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(VectorDistanceRange(weightless, 0, 0, smallest, largest), -1.0);
  // Every offset rounds to (1, 0): one bin, whatever the border holds.
  const Image single = Field(5, 5, {9, 9, 1}, {{1.2f, 0.1f, 1}, {0.7f, -0.4f, 1}, {1.4f, 0.3f, 1}});
  EXPECT_EQ(VectorDistanceRange(single, 0, 0, smallest, largest), -1.0);
  EXPECT_EQ(smallest, 7.0);
  EXPECT_EQ(largest, 8.0);
}

TEST(VectorStatistics, LengthOrdering) {
  struct Record {
    double x, y;
    int tag;
  };
  EXPECT_TRUE(VectorLengthGreater(Record{3, 4, 0}, Record{-4.9, 0, 1}));
  EXPECT_FALSE(VectorLengthGreater(Record{0, -5, 0}, Record{3, 4, 1}));
}

using Match = SimplifiedMultiCoreRealTimeMacroBlockMatch;

struct SetUpRow {
  int width, height, block, minimum;
  int levels, subLevels;
  IntPair vectorGrid;
  std::vector<IntPair> passes;
};

class MatcherTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

TEST_F(MatcherTest, SetUpAndRefinementPasses) {
  // Levels: min(round(log2(0.2 max / 4) + 1), the block levels) less one; refinement sizes halve
  // down to the minimum.
  const SetUpRow rows[] = {
      {256, 192, 16, 16, 4, 1, {16, 12}, {}},
      {256, 192, 32, 16, 3, 2, {16, 12}, {{16, 16}}},
      {240, 180, 128, 16, 1, 4, {15, 12}, {{64, 64}, {32, 32}, {16, 16}}},
  };
  const Image texture = SmoothTexture(256, 192, PixelFormat_UInt8, 7);
  for (const SetUpRow& row : rows) {
    SCOPED_TRACE(row.block);
    Match match({4, 4}, {4, 4});
    match.SetBlockSize(row.block, row.block / 2);  // made square by the refinement
    match.SetMinimumSubBlockSize(row.minimum);
    ASSERT_TRUE(match.Initialise(row.width, row.height));
    EXPECT_EQ(match.GetLevelCount(), row.levels);
    EXPECT_EQ(match.GetSubBlockLevelCount(), row.subLevels);
    EXPECT_EQ(match.GetVectorGrid(), row.vectorGrid);
    const Image frame(texture, Rect{0, 0, row.width, row.height}, true);
    ASSERT_EQ(match.Analyse(frame), 0);
    ASSERT_EQ(match.Analyse(Copy(frame)), 1);
    EXPECT_EQ(match.GetSubBlockPasses(), row.passes);
  }
}

TEST_F(MatcherTest, FirstFrameWrongSizeAndUninitialised) {
  Match idle({4, 4}, {4, 4});
  Image vectors, mask;
  const Image texture = SmoothTexture(64, 48, PixelFormat_UInt8, 3);
  EXPECT_EQ(idle.Analyse(texture), -1);
  EXPECT_FALSE(idle.CalcForeground(texture, mask));

  Match match({4, 4}, {4, 4});
  match.SetBlockSize(16, 16);
  ASSERT_TRUE(match.Initialise(64, 48));
  // Wrong type and size of the output: replaced by a zeroed one of the grid.
  vectors = Image(2, 2, PixelFormat_UInt8);
  EXPECT_TRUE(match.Analyse(texture, vectors));
  ASSERT_EQ(vectors.GetFormat(), PixelFormat_RGB32f);
  ASSERT_EQ(vectors.GetWidth(), 4u);
  ASSERT_EQ(vectors.GetHeight(), 3u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(FloatAt(vectors, x, y, 0, 1), 0.0f);
  EXPECT_FALSE(match.IsMatchValid());

  // A frame of another size changes nothing: the next frame still pairs with the first.
  const Image moved = Displaced(texture, 2, 1);
  EXPECT_FALSE(match.Analyse(SmoothTexture(48, 64, PixelFormat_UInt8, 5), vectors));
  EXPECT_EQ(match.Analyse(moved), 1);
  EXPECT_TRUE(match.IsMatchValid());
  const MacroBlock& centre = match.GetBlocks()[1 * 4 + 1];
  ASSERT_TRUE(MacroBlockHasValidBest(centre));
  EXPECT_EQ(centre.candidates[0].x, -2.0);
  EXPECT_EQ(centre.candidates[0].y, -1.0);

  // After Reset the next frame is a first frame again.
  match.Reset();
  EXPECT_FALSE(match.IsMatchValid());
  EXPECT_EQ(match.Analyse(moved), 0);
}

TEST_F(MatcherTest, PannedPhotoGivesGlobalMotionAndNoForeground) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kCamera);
  const Image photo = LoadPhoto(vek::testing::data::kCamera, PixelFormat_UInt8);
  ASSERT_TRUE(photo.IsValid());
  const Image previous(photo, Rect{120, 140, 360, 320}, true);
  // The content moves 3 pixels right: the current frame's content lies 3 pixels left in the
  // previous one.
  const Image current(photo, Rect{117, 140, 357, 320}, true);

  Match global({4, 4}, {4, 4});
  global.SetBlockSize(128, 128);
  ASSERT_TRUE(global.Initialise(240, 180));
  ASSERT_EQ(global.AnalyseGlobal(previous), 0);
  ASSERT_EQ(global.AnalyseGlobal(current), 1);
  EXPECT_EQ(global.GetGlobalMotionX(), -3.0);
  EXPECT_EQ(global.GetGlobalMotionY(), 0.0);

  Match foreground({4, 4}, {4, 4});
  foreground.SetBlockSize(128, 128);
  ASSERT_TRUE(foreground.Initialise(240, 180));
  Image mask;
  ASSERT_TRUE(foreground.CalcForeground(previous, mask));
  ASSERT_EQ(mask.GetFormat(), PixelFormat_UInt8);
  int64_t sum = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) sum += mask.GetRow(y)[x];
  EXPECT_EQ(sum, 0) << "first frame";
  ASSERT_TRUE(foreground.CalcForeground(current, mask));
  int marked = 0, unshifted = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) marked += mask.GetRow(y)[x] >= 128;
  EXPECT_LT(marked, 240 * 180 / 100);

  // Without the shift the same pan lights up the photo's edges.
  Image plain;
  CalcBackForegroundProb probability;
  probability.SetSize(240, 180);
  ASSERT_TRUE(probability.Analyse(current, previous, Image(), plain));
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 240; ++x) unshifted += reinterpret_cast<const float*>(plain.GetRow(y))[x] >= 0.5f;
  EXPECT_GT(unshifted, 4 * marked + 200);
}

TEST_F(MatcherTest, UniformFrameHasNoGlobalMotion) {
  Match global({4, 4}, {4, 4});
  global.SetBlockSize(128, 128);
  ASSERT_TRUE(global.Initialise(240, 180));
  Image flat(240, 180, PixelFormat_UInt8);
  flat.Clear();
  ASSERT_EQ(global.AnalyseGlobal(flat), 0);
  ASSERT_EQ(global.AnalyseGlobal(Copy(flat)), 1);
  EXPECT_EQ(global.GetGlobalMotionX(), 0.0);
  EXPECT_EQ(global.GetGlobalMotionY(), 0.0);
}

// A still part of the photo with a 128 x 96 patch of 8 x 8 cells of random grey at (64, 48),
// moved by (8, 8): whole pixels at every pyramid level, so that no level sees a half-pixel motion
// as two equally good ones.
struct MovingPatch {
  Image previous, current;
};

MovingPatch MakeMovingPatch(const Image& inPhoto) {
  const Image back(inPhoto, Rect{128, 160, 384, 352}, true);
  const auto draw = [&](int inX, int inY) {
    Image frame = Copy(back);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x) {
        const uint32_t cell = uint32_t(x / 8 * 31 + y / 8 * 17) * 2654435761u;
        frame.GetWritableRow(inY + y)[inX + x] = uint8_t(20 + (cell >> 24) % 200);
      }
    return frame;
  };
  return MovingPatch{draw(64, 48), draw(72, 56)};
}

Image FieldOf(const MovingPatch& inPair, std::optional<std::string> inProcessors) {
  if (inProcessors)
    setenv("NUMBER_OF_PROCESSORS", inProcessors->c_str(), 1);
  else
    unsetenv("NUMBER_OF_PROCESSORS");
  Match match({4, 4}, {4, 4});
  match.SetBlockSize(16, 16);
  match.SetMinimumSubBlockSize(16);
  EXPECT_TRUE(match.Initialise(int(inPair.previous.GetWidth()), int(inPair.previous.GetHeight())));
  unsetenv("NUMBER_OF_PROCESSORS");
  Image vectors;
  EXPECT_TRUE(match.Analyse(inPair.previous, vectors));
  EXPECT_TRUE(match.Analyse(inPair.current, vectors));
  return vectors;
}

TEST_F(MatcherTest, MovingPatchHasVectorsOnlyInItsBlocks) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kCamera);
  const MovingPatch pair = MakeMovingPatch(LoadPhoto(vek::testing::data::kCamera, PixelFormat_UInt8));
  const Image vectors = FieldOf(pair, std::nullopt);
  int found = 0;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) {
      SCOPED_TRACE(std::to_string(c) + ", " + std::to_string(r));
      const float dx = FloatAt(vectors, c, r, 0), dy = FloatAt(vectors, c, r, 1);
      // Blocks touching the patch's old or new place (x 64..199, y 48..151) or next to one:
      // relaxation lets a block lean towards its neighbours.
      const bool touched = c >= 3 && c <= 13 && r >= 2 && r <= 10;
      if (!touched) {
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
      } else if (c >= 5 && c <= 11 && r >= 4 && r <= 8 && (dx != 0.0f || dy != 0.0f)) {
        // Wholly inside the patch now: found 8 left and 8 up in the previous frame (or nothing
        // where the relaxation or the checks gave up on the block).
        EXPECT_NEAR(dx, -8.0f, 1.0f);
        EXPECT_NEAR(dy, -8.0f, 1.0f);
        ++found;
      }
    }
  EXPECT_GE(found, 18) << "of the 35 blocks inside the patch";
}

TEST_F(MatcherTest, ProcessorCountDoesNotChangeResults) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kCamera);
  const MovingPatch pair = MakeMovingPatch(LoadPhoto(vek::testing::data::kCamera, PixelFormat_UInt8));
  const Image reference = FieldOf(pair, std::nullopt);
  for (const char* count : {"1", "8", "0", "many"}) {
    SCOPED_TRACE(count);
    EXPECT_TRUE(SamePixels(FieldOf(pair, std::string(count)), reference));
  }
  setenv("NUMBER_OF_PROCESSORS", "1", 1);
  Match one({4, 4}, {4, 4});
  one.Initialise(64, 48);
  EXPECT_EQ(one.GetProcessorCount(), 1);
  unsetenv("NUMBER_OF_PROCESSORS");
  Match machine({4, 4}, {4, 4});
  machine.Initialise(64, 48);
  EXPECT_EQ(machine.GetProcessorCount(), int(GetProcessorCount()));
}

// The level-0 pass of the 256 x 192 pair (192 blocks) runs on the pool, the coarse levels and the
// relaxation on the calling thread with the pool held; every pass of a 48 x 32 texture moved by
// (2, 1) (six blocks at most) is left to the calling thread. Either field is the one a single
// thread computes.
class MatcherWorkers : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(MatcherWorkers, PooledFieldIsTheOneThreadField) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kCamera);
  const Image texture = vek::testing::SmoothTexture(48, 32, PixelFormat_UInt8, 9);
  const MovingPatch pairs[] = {MakeMovingPatch(LoadPhoto(vek::testing::data::kCamera, PixelFormat_UInt8)),
                               MovingPatch{texture, vek::testing::Displaced(texture, 2, 1)}};
  for (const MovingPatch& pair : pairs) {
    SCOPED_TRACE(pair.previous.GetWidth());
    Image alone;
    vek::testing::OnCallingThreadOnly([&] { alone = FieldOf(pair, std::nullopt); });
    EXPECT_TRUE(SamePixels(FieldOf(pair, std::nullopt), alone));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, MatcherWorkers, ::testing::Values(1, 2, 8));

TEST(ModelMotion, SmallCommonMotionIsRemoved) {
  // A 5 x 4 field moving (1, 0) but for one entry against it and one 3-pixel vector.
  std::vector<std::vector<Vec3>> rows(4, std::vector<Vec3>(5, Vec3{1, 0, 1}));
  rows[1][2] = {-1, 1, 1};
  rows[2][3] = {3, 0, 1};
  rows[3][4] = {-199997.f, -199997.f, 1};
  Image field = Vectors(rows);
  Match::RemoveModelMotion(field);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) {
      const Vec3 expected = r == 1 && c == 2 ? Vec3{-1, 1, 1} : r == 2 && c == 3 ? Vec3{3, 0, 1}
                            : r == 3 && c == 4 ? Vec3{-199997.f, -199997.f, 1} : Vec3{0, 0, 1};
      EXPECT_EQ(FloatAt(field, c, r, 0), expected.x) << c << ", " << r;
      EXPECT_EQ(FloatAt(field, c, r, 1), expected.y) << c << ", " << r;
    }
  // Fewer than five small vectors: nothing to fit.
  Image few = Vectors({{{1, 0, 1}, {1, 0, 1}, {4, 0, 1}}, {{1, 0, 1}, {1, 0, 1}, {4, 0, 1}}});
  Match::RemoveModelMotion(few);
  EXPECT_EQ(FloatAt(few, 0, 0, 0), 1.0f);
}

TEST(ModelMotion, DeviationImageScalesDistancesFromTheDominantVector) {
  // Interior of 7 x 6: 19 entries (1, 1), one (4, 5); dominant (1, 1); range 0..5 -> 51 per pixel.
  std::vector<Vec3> interior(19, Vec3{1, 1, 1});
  interior.push_back({4, 5, 1});
  Image deviation;
  Match::DrawVectorDeviation(Field(7, 6, {1, 2, 1}, interior), deviation);
  ASSERT_EQ(deviation.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(deviation.GetRow(0)[0], 51);       // border (1, 2): distance 1
  EXPECT_EQ(deviation.GetRow(1)[1], 0);
  EXPECT_EQ(deviation.GetRow(4)[5], 255);      // the 20th interior entry
  // A single bin: all 0.
  Match::DrawVectorDeviation(Field(5, 5, {1, 1, 1}, {}), deviation);
  EXPECT_EQ(deviation.GetRow(0)[0], 0);
}

}  // namespace
}  // namespace vek::gfx
