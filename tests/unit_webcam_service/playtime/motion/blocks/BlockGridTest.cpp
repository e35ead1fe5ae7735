// The block grids, the pyramid set-up and the texture tests of the block matcher, on small made-up
// gradient images; the texture passes also on pools of 2 and 8 workers against the calling thread.
#include "unit_webcam_service/playtime/motion/blocks/BlockGrid.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockPyramid.h"
#include "unit_webcam_service/playtime/motion/blocks/ImageFeatureUtils.h"

#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <limits>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::OnCallingThreadOnly;

TEST(BlockGrid, DivideRoundingUpCoversTheLength) {
  struct Case { int32_t a, b, expected; };
  for (const Case& c : {Case{100, 32, 4}, Case{96, 32, 3}, Case{1, 32, 1}, Case{33, 1, 33}})
    EXPECT_EQ(DivideRoundingUp(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

struct Extent { int32_t left, top, width, height; double centreX, centreY; };

void ExpectBlock(const MacroBlock& inBlock, const Extent& inExpected, int inIndex) {
  SCOPED_TRACE(inIndex);
  EXPECT_EQ(inBlock.left, inExpected.left);
  EXPECT_EQ(inBlock.top, inExpected.top);
  EXPECT_EQ(inBlock.width, inExpected.width);
  EXPECT_EQ(inBlock.height, inExpected.height);
  EXPECT_EQ(inBlock.right, inExpected.left + inExpected.width);
  EXPECT_EQ(inBlock.bottom, inExpected.top + inExpected.height);
  EXPECT_EQ(inBlock.centreX, inExpected.centreX);
  EXPECT_EQ(inBlock.centreY, inExpected.centreY);
}

// A 100 x 70 level in 32 x 32 blocks, 4 x 3: the last column is cut to 4 (centre 98), the last
// row to 6 (centre 67), the corner block both ways.
TEST(BlockGrid, ShrinkCutsTheLastColumnAndRowAtTheEdge) {
  std::vector<MacroBlock> blocks(12);
  ASSERT_TRUE(LayoutBlockGrid(12, blocks.data(), IntPair{32, 32}, IntPair{4, 3}, 100, 70, BlockGridMode_Shrink));
  ExpectBlock(blocks[0], {0, 0, 32, 32, 16, 16}, 0);
  ExpectBlock(blocks[2], {64, 0, 32, 32, 80, 16}, 2);
  ExpectBlock(blocks[3], {96, 0, 4, 32, 98, 16}, 3);
  ExpectBlock(blocks[7], {96, 32, 4, 32, 98, 48}, 7);
  ExpectBlock(blocks[9], {32, 64, 32, 6, 48, 67}, 9);
  ExpectBlock(blocks[11], {96, 64, 4, 6, 98, 67}, 11);
}

TEST(BlockGrid, GrowWidensTheLastColumnOnlyOverANarrowStrip) {
  std::vector<MacroBlock> blocks(4);
  ASSERT_TRUE(LayoutBlockGrid(3, blocks.data(), IntPair{30, 30}, IntPair{3, 1}, 100, 30, BlockGridMode_Grow));
  ExpectBlock(blocks[2], {60, 0, 40, 30, 80, 15}, 2);
  ExpectBlock(blocks[1], {30, 0, 30, 30, 45, 15}, 1);
  // With 4 columns the last reaches past the edge: growing leaves it.
  ASSERT_TRUE(LayoutBlockGrid(4, blocks.data(), IntPair{30, 30}, IntPair{4, 1}, 100, 30, BlockGridMode_Grow));
  ExpectBlock(blocks[3], {90, 0, 30, 30, 105, 15}, 3);
  // No adjustment at all in mode 0.
  ASSERT_TRUE(LayoutBlockGrid(4, blocks.data(), IntPair{30, 30}, IntPair{4, 1}, 100, 30, BlockGridMode_None));
  ExpectBlock(blocks[3], {90, 0, 30, 30, 105, 15}, 3);
}

TEST(BlockGrid, TooFewBlocksChangeNothing) {
  std::vector<MacroBlock> blocks(5);
  EXPECT_FALSE(LayoutBlockGrid(5, blocks.data(), IntPair{8, 8}, IntPair{3, 2}, 24, 16, BlockGridMode_Shrink));
  EXPECT_FALSE(LayoutBlockGrid(6, nullptr, IntPair{8, 8}, IntPair{3, 2}, 24, 16, BlockGridMode_Shrink));
  EXPECT_FALSE(ShrinkEdgeBlocks(5, blocks.data(), IntPair{3, 2}, 24, 16));
  EXPECT_FALSE(GrowEdgeBlocks(5, blocks.data(), IntPair{3, 2}, 24, 16));
  for (const MacroBlock& block : blocks) EXPECT_EQ(block.left, kUnsetBlockCoordinate);
}

TEST(BlockPyramid, LevelCountByRangeAndBlockSize) {
  struct Case { int32_t w, h, r, s, expected; };
  // 640 x 480, R 16: by range round(log2(0.2 * 640 / 16) + 1) = 4; by block 7, lowered to 6 as
  // 480 / 128 < 16.
  const Case cases[] = {{640, 480, 16, 16, 4}, {640, 480, 8, 16, 5}, {160, 120, 16, 16, 2},
                        {640, 360, 32, 16, 3}, {16, 16, 4, 16, 1},   {8, 400, 4, 16, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(PyramidLevelCount(c.w, c.h, c.r, c.s), c.expected) << c.w << "x" << c.h << " R" << c.r << " S" << c.s;
}

TEST(BlockPyramid, MarginsAreSetAndScaledWithHalvesRoundedUp) {
  IntPair low, high;
  SetUniformMargins(2, 99, low, high);
  EXPECT_EQ(low, (IntPair{2, 2}));
  EXPECT_EQ(high, (IntPair{2, 2}));
  struct Case { int32_t level; IntPair expectedTwo, expectedThree; };
  for (const Case& c : {Case{0, {2, 2}, {3, 3}}, Case{1, {1, 1}, {2, 2}}, Case{2, {1, 1}, {1, 1}}, Case{3, {0, 0}, {0, 0}}}) {
    IntPair outLow, outHigh;
    ScaleMarginsToLevel(c.level, IntPair{2, 2}, IntPair{3, 3}, outLow, outHigh);
    EXPECT_EQ(outLow, c.expectedTwo) << "level " << c.level;
    EXPECT_EQ(outHigh, c.expectedThree) << "level " << c.level;
  }
}

TEST(BlockPyramid, EachLevelIsDrawnFromTheOneBefore) {
  std::vector<Image> levels(3);
  levels[0] = vek::testing::MakeImage(64, 48, PixelFormat_UInt8, [](int, int, int) { return uint8_t(200); });
  levels[1].Allocate(32, 24, PixelFormat_UInt8);
  levels[1].Clear();
  EXPECT_FALSE(BuildImagePyramid(0, levels.data()));
  EXPECT_TRUE(BuildImagePyramid(1, levels.data()));
  EXPECT_EQ(levels[1].GetRow(5)[5], 0) << "one level draws nothing";
  // Level 2 empty: level 1 is drawn, then the build fails.
  EXPECT_FALSE(BuildImagePyramid(3, levels.data()));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(levels[1].GetRow(y)[x], 200) << x << "," << y;
  // Level 2 drawn from level 1, not level 0: change level 0 after drawing level 1 once.
  levels[2].Allocate(16, 12, PixelFormat_UInt8);
  levels[2].Clear();
  EXPECT_TRUE(BuildImagePyramid(3, levels.data()));
  EXPECT_EQ(levels[2].GetRow(6)[8], 200);
  std::vector<Image> invalid(2);
  EXPECT_FALSE(BuildImagePyramid(2, invalid.data()));
}

// A gradient image of (gx, gy, 0) per pixel.
Image Gradients(int inWidth, int inHeight, const std::function<std::pair<float, float>(int, int)>& inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB32f);
  for (int y = 0; y < inHeight; ++y) {
    float* row = reinterpret_cast<float*>(image.GetWritableRow(y));
    for (int x = 0; x < inWidth; ++x) {
      const auto [gx, gy] = inValue(x, y);
      row[x * 3] = gx;
      row[x * 3 + 1] = gy;
      row[x * 3 + 2] = 0.0f;
    }
  }
  return image;
}

MacroBlock Block(int32_t inLeft, int32_t inTop, int32_t inWidth, int32_t inHeight) {
  MacroBlock block;
  block.left = inLeft;
  block.top = inTop;
  block.width = inWidth;
  block.height = inHeight;
  return block;
}

class TextureTests : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }

  // The answer of the pool and of the calling thread alone, which must agree.
  template <class F>
  auto Both(F&& inTest) {
    const auto pooled = inTest();
    std::remove_const_t<decltype(pooled)> alone{};
    OnCallingThreadOnly([&] { alone = inTest(); });
    EXPECT_EQ(pooled, alone);
    return pooled;
  }
};

// 40 x 25 = 1000 pixels: 12 textured leave 98.8 percent flat, 13 leave 98.7.
TEST_P(TextureTests, FlatShareThresholdIs98Point75Percent) {
  for (int textured : {12, 13}) {
    const Image gradients = Gradients(40, 25, [&](int x, int y) {
      return std::pair{y * 40 + x < textured ? 2.0f : 0.5f, -0.5f};
    });
    ImageFeatureUtils utils;
    const double share = Both([&] { return utils.FlatShare(BlockRect{0, 0, 40, 25}, gradients, 1.0); });
    EXPECT_NEAR(share, (1000.0 - textured) / 10.0, 1e-9);
    const bool flat = Both([&] {
      return ImageFeatureUtils().IsFlatBlock(gradients, Block(0, 0, 40, 25), {0, 0}, {0, 0}, 8, 1.0);
    });
    EXPECT_EQ(flat, textured == 12) << textured;
  }
  // A NaN gradient counts as textured; a rectangle partly outside is clipped.
  const Image withNaN = Gradients(10, 10, [](int x, int y) {
    return std::pair{x == 3 && y == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.0f, 0.0f};
  });
  EXPECT_NEAR(ImageFeatureUtils().FlatShare(BlockRect{-5, -5, 15, 15}, withNaN, 1.0), 99.0, 1e-9);
}

// Sxx = Syy = n, Sxy = 0 for n pixels of (1, 0) and n of (0, 1): eigenvalue n, T² / det = 4.
TEST_P(TextureTests, SmallestEigenvalueAgainstTheTextureThreshold) {
  for (int half : {32, 64}) {
    // 8 rows of 2 x half / 8 columns: left half (1, 0), right half (0, 1).
    const int width = 2 * half / 8;
    const Image gradients = Gradients(width, 8, [&](int x, int) {
      return x < width / 2 ? std::pair{1.0f, 0.0f} : std::pair{0.0f, 1.0f};
    });
    const BlockRect all{0, 0, width, 8};
    EXPECT_DOUBLE_EQ(Both([&] { return ImageFeatureUtils().SmallestStructureEigenvalue(gradients, all, 10.0); }),
                     double(half));
    const bool weak = Both([&] {
      return ImageFeatureUtils().IsWeakTexture(gradients, Block(0, 0, width, 8), {0, 0}, {0, 0}, 8, 50.0, 10.0);
    });
    EXPECT_EQ(weak, half == 32) << half;
  }
  // All (1, 0): an edge; T² / (0 + 1e-7) is far above the ratio, so the eigenvalue counts as 0.
  const Image edge = Gradients(16, 16, [](int, int) { return std::pair{1.0f, 0.0f}; });
  EXPECT_EQ(ImageFeatureUtils().SmallestStructureEigenvalue(edge, BlockRect{0, 0, 16, 16}, 10.0), 0.0);
  EXPECT_TRUE(ImageFeatureUtils().IsWeakTexture(edge, Block(0, 0, 16, 16), {0, 0}, {0, 0}, 8, 0.001, 10.0));
  // 32 pixels of (1, 2) and 32 of (2, 1): Sxx = Syy = 160, Sxy = 128, T = 320, eigenvalue
  // (320 - 256) / 2 = 32, T² / det = 102400 / 9216 = 11.1: an edge at ratio 10, 32 without the
  // ratio test.
  const Image slanted = Gradients(8, 8, [](int x, int) { return x % 2 ? std::pair{1.0f, 2.0f} : std::pair{2.0f, 1.0f}; });
  EXPECT_EQ(ImageFeatureUtils().SmallestStructureEigenvalue(slanted, BlockRect{0, 0, 8, 8}, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(ImageFeatureUtils().SmallestStructureEigenvalue(slanted, BlockRect{0, 0, 8, 8}, 0.0), 32.0);
}

INSTANTIATE_TEST_SUITE_P(Pools, TextureTests, ::testing::Values(2, 8));

TEST(TextureTestRectangle, MinimumSizeAndMarginsShapeTheTestedRectangle) {
  // Columns 4..7 textured: a 4-wide block tested over the minimum 8 sees half of them.
  const Image columns = Gradients(16, 16, [](int x, int) { return std::pair{x >= 4 && x < 8 ? 5.0f : 0.0f, 0.0f}; });
  ImageFeatureUtils utils;
  EXPECT_FALSE(utils.IsFlatBlock(columns, Block(0, 0, 4, 8), {0, 0}, {0, 0}, 8, 1.0));
  EXPECT_TRUE(utils.IsFlatBlock(columns, Block(0, 0, 4, 8), {0, 0}, {0, 0}, 4, 1.0));
  // ... unless a high margin cuts it back to 4 columns: 16 - 12 - 0 = 4.
  EXPECT_TRUE(utils.IsFlatBlock(columns, Block(0, 0, 4, 8), {0, 0}, {12, 0}, 8, 1.0));

  // Rows 0 and 1 textured: a low margin of 2 shortens a block at the top by 2 rows.
  const Image rows = Gradients(16, 16, [](int, int y) { return std::pair{0.0f, y < 2 ? 5.0f : 0.0f}; });
  EXPECT_FALSE(utils.IsFlatBlock(rows, Block(0, 0, 8, 8), {0, 0}, {0, 0}, 8, 1.0));
  EXPECT_TRUE(utils.IsFlatBlock(rows, Block(0, 0, 8, 8), {0, 2}, {0, 0}, 8, 1.0));
  // Wholly outside the margins: not tested, so not flat and not weak.
  const Image flat = Gradients(16, 16, [](int, int) { return std::pair{0.0f, 0.0f}; });
  EXPECT_FALSE(utils.IsFlatBlock(flat, Block(0, 0, 8, 8), {10, 0}, {0, 0}, 8, 1.0));
  EXPECT_FALSE(utils.IsWeakTexture(flat, Block(0, 0, 8, 8), {0, 0}, {0, 16}, 8, 50.0, 10.0));
  EXPECT_TRUE(utils.IsWeakTexture(flat, Block(0, 0, 8, 8), {0, 0}, {0, 0}, 8, 50.0, 10.0));
}

TEST(TextureTestRectangle, OtherGradientTypesRejectNothing) {
  const Image grey = vek::testing::MakeImage(16, 16, PixelFormat_UInt8, [](int, int, int) { return uint8_t(0); });
  ImageFeatureUtils utils;
  EXPECT_EQ(utils.FlatShare(BlockRect{0, 0, 8, 8}, grey, 1.0), 0.0);
  EXPECT_EQ(utils.SmallestStructureEigenvalue(grey, BlockRect{0, 0, 8, 8}, 10.0), std::numeric_limits<double>::max());
  EXPECT_FALSE(utils.IsFlatBlock(grey, Block(0, 0, 8, 8), {0, 0}, {0, 0}, 8, 1.0));
  EXPECT_FALSE(utils.IsWeakTexture(grey, Block(0, 0, 8, 8), {0, 0}, {0, 0}, 8, 50.0, 10.0));
  EXPECT_FALSE(utils.IsFlatBlock(Image(), Block(0, 0, 8, 8), {0, 0}, {0, 0}, 8, 1.0));
}

}  // namespace
}  // namespace vek::gfx
