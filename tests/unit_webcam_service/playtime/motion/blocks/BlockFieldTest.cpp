// The matcher's whole-grid steps: seeding a finer grid from a coarser one, confirming the best
// vectors by correlation on real photo pairs, the motion field image, and the warps by constant
// offsets and flow images against a plain rounded bilinear reference written here. Pools of 2 and
// 8 workers, each compared with the calling thread alone.
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockCandidates.h"
#include "unit_webcam_service/playtime/motion/blocks/BlockGrid.h"
#include "unit_webcam_service/playtime/motion/blocks/MotionFieldImage.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::Copy;
using vek::testing::MakeImage;
using vek::testing::OnCallingThreadOnly;
using vek::testing::SamePixels;

MacroBlock Seeded(double inX, double inY) {
  MacroBlock block;
  block.Reset(6, 0, 0);
  block.candidates[0] = MotionCandidate{inX, inY, 1.0};
  block.candidateCount = 1;
  block.state = MacroBlockState_Candidates;
  return block;
}

std::vector<std::pair<double, double>> Entries(const MacroBlock& inBlock) {
  std::vector<std::pair<double, double>> entries;
  for (int32_t i = 0; i < inBlock.candidateCount; ++i) entries.emplace_back(inBlock.candidates[size_t(i)].x, inBlock.candidates[size_t(i)].y);
  return entries;
}

using Pairs = std::vector<std::pair<double, double>>;

// Old block (r, c) holds (10 r + c, 0); a 2 x 2 grid refined to 4 x 4, global motion (5.4, 0.4).
TEST(BlockSeeding, FinerGridTakesTheNearestOldBlocks) {
  std::vector<MacroBlock> old{Seeded(0, 0), Seeded(1, 0), Seeded(10, 0), Seeded(11, 0)};
  std::vector<MacroBlock> fresh(16, Seeded(99, 99));
  PropagateBlockCandidates(old.data(), {2, 2}, fresh.data(), {4, 4}, 5.4, 0.4);
  // (1, 1): v = u = 0.5, rows 0 and -1 -> 0, columns 0 and 1.
  EXPECT_EQ(Entries(fresh[5]), (Pairs{{0, 0}, {1, 0}}));
  // (2, 2): v = u = 1, old (1, 1) only.
  EXPECT_EQ(Entries(fresh[10]), (Pairs{{11, 0}}));
  // (3, 3): v = u = 1.5: rows 1 and 0, columns 1 and 2 -> 1; on the border: the global motion.
  EXPECT_EQ(Entries(fresh[15]), (Pairs{{11, 0}, {1, 0}, {5.4, 0.4}}));
  // (0, 1): row 0, columns 0 and 1, border.
  EXPECT_EQ(Entries(fresh[1]), (Pairs{{0, 0}, {1, 0}, {5.4, 0.4}}));
  for (const MacroBlock& block : fresh) {
    EXPECT_EQ(block.state, MacroBlockState_Candidates);
    EXPECT_EQ(block.candidates[1].score, 0.0) << "scores keep what the list held";
  }
}

TEST(BlockSeeding, SameSizeGridsInvalidAndRoundedDuplicates) {
  // 3 x 3: each block its own old block's vector; on the border the global motion (1, 0) unless
  // equal after rounding (1.4 and 0.6 both round to 1).
  std::vector<MacroBlock> old(9, Seeded(1.4, 0.2));
  old[4] = Seeded(-3, 2);
  old[1] = Seeded(kNoMotion, kNoMotion);
  std::vector<MacroBlock> fresh(9);
  PropagateBlockCandidates(old.data(), {3, 3}, fresh.data(), {3, 3}, 0.6, 0.0);
  EXPECT_EQ(Entries(fresh[0]), (Pairs{{1.4, 0.2}}));
  EXPECT_EQ(Entries(fresh[4]), (Pairs{{-3, 2}}));
  // An invalid first candidate is passed on as entry 0; the global motion follows it.
  EXPECT_EQ(Entries(fresh[1]), (Pairs{{kNoMotion, kNoMotion}, {0.6, 0.0}}));

  EXPECT_TRUE(CandidateListHas(1, {{1.4, 0.2, 0}}, {0.6, -0.4, 0}));
  EXPECT_FALSE(CandidateListHas(1, {{1.4, 0.2, 0}}, {1.6, 0.2, 0}));
  EXPECT_TRUE(CandidateListHas(0, {}, {kRejectedMotion, 1, 0}));
  EXPECT_TRUE(CandidateListHas(2, {{0, 0, 0}}, {5, 5, 0}));

  std::vector<MacroBlock> untouched(4);
  PropagateBlockCandidates(nullptr, {2, 2}, untouched.data(), {2, 2}, 0, 0);
  EXPECT_EQ(untouched[0].state, MacroBlockState_Unmatched);
}

// A 8 x 8 grid of 64-pixel blocks over a 512 x 512 photo, its vectors seeded into a 32 x 32 grid
// of 16-pixel blocks, which confirmation checks against the previous frame.
std::vector<MacroBlock> SeededFineGrid(int inWidth, int inHeight, double inX, double inY) {
  const int32_t coarseX = DivideRoundingUp(inWidth, 64), coarseY = DivideRoundingUp(inHeight, 64);
  const int32_t fineX = DivideRoundingUp(inWidth, 16), fineY = DivideRoundingUp(inHeight, 16);
  std::vector<MacroBlock> coarse(size_t(coarseX * coarseY), Seeded(inX, inY));
  std::vector<MacroBlock> fine(size_t(fineX * fineY));
  for (MacroBlock& block : fine) block.Reset(4, 0, 0);
  EXPECT_TRUE(LayoutBlockGrid(int32_t(fine.size()), fine.data(), {16, 16}, {fineX, fineY}, inWidth, inHeight,
                              BlockGridMode_Shrink));
  PropagateBlockCandidates(coarse.data(), {coarseX, coarseY}, fine.data(), {fineX, fineY}, inX, inY);
  return fine;
}

class FramePools : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }

  // Confirms on the pool and on the calling thread; both must agree. Returns the pooled blocks.
  static std::vector<MacroBlock> Confirm(const Image& inCurrent, const Image& inPrevious,
                                         const std::vector<MacroBlock>& inBlocks) {
    std::vector<MacroBlock> pooled = inBlocks, alone = inBlocks;
    BasicStereoMatchFuncUtilsMC().confirmByCorrelation(inCurrent, inPrevious, pooled.data(), int32_t(pooled.size()), 0.9);
    OnCallingThreadOnly([&] {
      BasicStereoMatchFuncUtilsMC().confirmByCorrelation(inCurrent, inPrevious, alone.data(), int32_t(alone.size()), 0.9);
    });
    for (size_t i = 0; i < pooled.size(); ++i) {
      EXPECT_EQ(pooled[i].state, alone[i].state) << i;
      EXPECT_EQ(pooled[i].candidates[0].x, alone[i].candidates[0].x) << i;
    }
    return pooled;
  }
};

TEST_P(FramePools, ConfirmationKeepsTheTrueShiftOfThePhoto) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image current = vek::testing::LoadPhoto(vek::testing::data::kAstronaut, PixelFormat_RGB);
  ASSERT_TRUE(current.IsValid());
  // The copy shifted by (4, 2): block (x, y) of the photo lies at (x + 4, y + 2) of the copy.
  const Image previous = vek::testing::Displaced(current, 4, 2);
  const std::vector<MacroBlock> right = SeededFineGrid(512, 512, 4.2, 1.6);
  const std::vector<MacroBlock> confirmed = Confirm(current, previous, right);
  int kept = 0, inside = 0;
  for (const MacroBlock& block : confirmed) {
    const bool leaves = block.right + 4 > 512 || block.bottom + 2 > 512;
    if (leaves) {
      // The target block leaves the previous image: no correlation, rejected.
      EXPECT_EQ(block.state, MacroBlockState_NoMotion);
      EXPECT_EQ(block.candidates[0].x, kRejectedMotion);
      EXPECT_EQ(block.candidates[0].score, 0.0);
      EXPECT_GE(block.candidateCount, 1) << "the count stays";
      continue;
    }
    ++inside;
    kept += block.state != MacroBlockState_NoMotion ? 1 : 0;
  }
  EXPECT_GT(kept, inside * 9 / 10) << kept << " of " << inside;

  // A wrong vector: most blocks are rejected.
  const std::vector<MacroBlock> wrong = Confirm(current, previous, SeededFineGrid(512, 512, -3, 5));
  int wrongKept = 0;
  for (const MacroBlock& block : wrong) wrongKept += block.state != MacroBlockState_NoMotion ? 1 : 0;
  EXPECT_LT(wrongKept, int(wrong.size()) / 4) << wrongKept;
}

TEST_P(FramePools, ConfirmationOnTwoFramesOfAScene) {
  VEK_REQUIRE_TEST_DATA(firstPath, vek::testing::data::kBasketball1);
  VEK_REQUIRE_TEST_DATA(secondPath, vek::testing::data::kBasketball2);
  const Image first = vek::testing::LoadPhoto(vek::testing::data::kBasketball1, PixelFormat_UInt8);
  const Image second = vek::testing::LoadPhoto(vek::testing::data::kBasketball2, PixelFormat_UInt8);
  ASSERT_TRUE(first.IsValid() && second.IsValid());
  ASSERT_EQ(first.GetWidth(), second.GetWidth());
  const int width = int(first.GetWidth()), height = int(first.GetHeight());
  // A still camera: most of the scene stays where it was; a shift of (6, -5) matches far less.
  const auto keptShare = [&](double inX, double inY) {
    const std::vector<MacroBlock> confirmed = Confirm(second, first, SeededFineGrid(width, height, inX, inY));
    int kept = 0;
    for (const MacroBlock& block : confirmed) kept += block.state != MacroBlockState_NoMotion ? 1 : 0;
    return double(kept) / double(confirmed.size());
  };
  const double still = keptShare(0, 0), shifted = keptShare(6, -5);
  EXPECT_GT(still, 0.5);
  EXPECT_LT(shifted, still / 2);
}

TEST(BlockConfirmation, ThresholdIsInclusiveAndEmptyInputDoesNothing) {
  const Image image = vek::testing::SmoothTexture(64, 64, PixelFormat_UInt8, 5);
  std::vector<MacroBlock> blocks(1);
  blocks[0].Reset(2, 0, 0);
  LayoutBlockGrid(1, blocks.data(), {16, 16}, {1, 1}, 64, 64, BlockGridMode_Shrink);
  blocks[0].candidates[0] = {0, 0, 1};
  blocks[0].candidateCount = 1;
  blocks[0].state = MacroBlockState_Candidates;
  // The block against a shifted copy: a correlation equal to the threshold keeps the block, the
  // next double above rejects it.
  const Image previous = vek::testing::Displaced(image, 1, 0);
  const double score = BasicStereoMatchFuncUtilsMC().BlockCorrelation(image, previous, {16, 16}, {0, 0}, {0, 0});
  ASSERT_GT(score, 0.5);
  ASSERT_LT(score, 1.0);
  BasicStereoMatchFuncUtilsMC().confirmByCorrelation(image, previous, blocks.data(), 1, score);
  EXPECT_EQ(blocks[0].state, MacroBlockState_Candidates);
  std::vector<MacroBlock> strict = blocks;
  BasicStereoMatchFuncUtilsMC().confirmByCorrelation(image, previous, strict.data(), 1, std::nextafter(score, 2.0));
  EXPECT_EQ(strict[0].state, MacroBlockState_NoMotion);
  BasicStereoMatchFuncUtilsMC().confirmByCorrelation(image, image, blocks.data(), 0, 2.0);
  BasicStereoMatchFuncUtilsMC().confirmByCorrelation(image, image, nullptr, 1, 2.0);
  EXPECT_EQ(blocks[0].state, MacroBlockState_Candidates);
  // A block whose count is 0 is not checked.
  blocks[0].candidateCount = 0;
  BasicStereoMatchFuncUtilsMC().confirmByCorrelation(image, image, blocks.data(), 1, 2.0);
  EXPECT_EQ(blocks[0].state, MacroBlockState_Candidates);
}

TEST(MotionField, OnePixelPerBlockLessTheGlobalMotion) {
  std::vector<MacroBlock> blocks{Seeded(3.5, -2), Seeded(kNoMotion, kNoMotion), Seeded(kRejectedMotion, 1),
                                 Seeded(7, 7), Seeded(1.25, 0.5), Seeded(1.0, 0.5)};
  blocks[3].state = MacroBlockState_NoMotion;
  blocks[4].candidateCount = 0;
  Image field(4, 3, PixelFormat_RGB32f);
  std::memset(field.GetWritablePixels(), 0x7f, size_t(field.GetStride()) * 3);
  ASSERT_TRUE(BuildMotionFieldImage(false, 0, 0, {3, 2}, blocks.data(), field));
  const float expected[6][2] = {{3.5f, -2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1.0f, 0.5f}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vek::testing::FloatAt(field, i % 3, i / 3, 0), expected[i][0]);
    EXPECT_EQ(vek::testing::FloatAt(field, i % 3, i / 3, 1), expected[i][1]);
    EXPECT_EQ(vek::testing::FloatAt(field, i % 3, i / 3, 2), 1.0f);
  }
  EXPECT_EQ(vek::testing::FloatAt(field, 3, 2, 2), 0.0f) << "outside the grid: zeroed";
  // Less the global motion (1, 0.5): block 5 then has no motion left, block 0 (2.5, -2.5).
  ASSERT_TRUE(BuildMotionFieldImage(true, 1.0, 0.5, {3, 2}, blocks.data(), field));
  EXPECT_EQ(vek::testing::FloatAt(field, 0, 0, 0), 2.5f);
  EXPECT_EQ(vek::testing::FloatAt(field, 0, 0, 1), -2.5f);
  EXPECT_EQ(vek::testing::FloatAt(field, 2, 1, 0), 0.0f);
  EXPECT_EQ(vek::testing::FloatAt(field, 2, 1, 1), 0.0f);

  Image grey(3, 2, PixelFormat_UInt8), small(2, 2, PixelFormat_RGB32f);
  EXPECT_FALSE(BuildMotionFieldImage(false, 0, 0, {3, 2}, blocks.data(), grey));
  EXPECT_FALSE(BuildMotionFieldImage(false, 0, 0, {3, 2}, blocks.data(), small));
  Image none;
  EXPECT_FALSE(BuildMotionFieldImage(false, 0, 0, {3, 2}, blocks.data(), none));
}

// The rounded bilinear sample, written from its definition: neighbours trunc(x) (one lower below
// 0) and the next; weights in float from x in float; blends rounded half up; a lone inside pixel
// of a pair taken whole; nothing when no neighbour is inside.
uint8_t ToByte(float inValue) {
  if (!(inValue > 0.0f)) return 0;
  const float rounded = std::trunc(inValue + 0.5f);
  return rounded >= 255.0f ? 255 : uint8_t(rounded);
}

std::optional<uint8_t> ReferenceSample(const Image& inImage, int inChannels, double inX, double inY, int inChannel) {
  const auto first = [](double inPosition) { return int64_t(std::trunc(inPosition)) - (inPosition < 0 ? 1 : 0); };
  const int64_t x0 = first(inX), y0 = first(inY);
  const int64_t width = inImage.GetWidth(), height = inImage.GetHeight();
  const auto value = [&](int64_t inPx, int64_t inPy) -> std::optional<float> {
    if (inPx < 0 || inPx >= width || inPy < 0 || inPy >= height) return std::nullopt;
    return float(inImage.GetRow(int(inPy))[inPx * inChannels + inChannel]);
  };
  const float wx0 = 1.0f - std::fabs(float(inX) - float(x0)), wy0 = 1.0f - std::fabs(float(inY) - float(y0));
  const auto row = [&](int64_t inRow) -> std::optional<float> {
    const auto a = value(x0, inRow), b = value(x0 + 1, inRow);
    if (a && b) return float(ToByte(*a * wx0 + *b * (1.0f - wx0)));
    return a ? a : b;
  };
  const auto top = row(y0), bottom = row(y0 + 1);
  if (top && bottom) return ToByte(*top * wy0 + *bottom * (1.0f - wy0));
  if (top) return uint8_t(*top);
  if (bottom) return uint8_t(*bottom);
  return std::nullopt;
}

// destination(x, y) = sample at (x + dx(x, y), y + dy(x, y)), or the old value without a sample.
Image ReferenceWarp(const Image& inSource, const Image& inOldDestination,
                    const std::function<std::pair<double, double>(int, int)>& inShift) {
  const int channels = inSource.GetBytesPerPixel();
  Image out = Copy(inOldDestination);
  for (int y = 0; y < int(inSource.GetHeight()); ++y)
    for (int x = 0; x < int(inSource.GetWidth()); ++x) {
      const auto [dx, dy] = inShift(x, y);
      for (int c = 0; c < channels; ++c)
        if (const auto sample = ReferenceSample(inSource, channels, x + dx, y + dy, c))
          out.GetWritableRow(y)[x * channels + c] = *sample;
    }
  return out;
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  return MakeImage(inWidth, inHeight, inFormat, [inValue](int, int, int) { return inValue; });
}

TEST_P(FramePools, ConstantOffsetsMatchTheReferenceExactly) {
  for (const int32_t format : {PixelFormat_RGB, PixelFormat_UInt8}) {
    const Image source = vek::testing::RandomBytes(67, 41, format, 11, false);
    const std::pair<double, double> offsets[] = {{2.5, -1.5}, {0.5, 0}, {-3.25, 0.75}, {-1, 2}, {0.1, 0.3}, {70, 3}, {0, 0}};
    for (const auto& [dx, dy] : offsets) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " offset " << dx << "," << dy);
      const Image old = Filled(67, 41, format, 77);
      const Image expected = ReferenceWarp(source, old, [&](int, int) { return std::pair{dx, dy}; });
      Image pooled = Copy(old), alone = Copy(old);
      ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(source, Image(), pooled, false, dx, dy, 1));
      OnCallingThreadOnly([&] { ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(source, Image(), alone, false, dx, dy, 1)); });
      EXPECT_TRUE(SamePixels(pooled, expected));
      EXPECT_TRUE(SamePixels(alone, expected));
    }
  }
}

// (0.5, 0): the rounded mean of two neighbours; the last column takes its inside pixel.
TEST(Warp, HalfPixelShiftAveragesNeighbours) {
  const Image source = MakeImage(3, 1, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x == 0 ? 10 : x == 1 ? 13 : 40); });
  Image destination = Filled(3, 1, PixelFormat_UInt8, 0);
  ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(source, Image(), destination, false, 0.5, 0, 1));
  EXPECT_EQ(destination.GetRow(0)[0], 12);  // 11.5 rounds up
  EXPECT_EQ(destination.GetRow(0)[1], 27);  // 26.5
  EXPECT_EQ(destination.GetRow(0)[2], 40);
}

TEST_P(FramePools, FlowImageMatchesTheReferenceExactly) {
  const Image source = vek::testing::RandomBytes(53, 37, PixelFormat_RGB, 4, false);
  const auto flowAt = [](int x, int y) {
    return std::pair{1.5 * std::sin(x * 0.2) - 0.25 * (y % 4), 0.75 * std::cos(y * 0.3 + x * 0.05)};
  };
  Image flow(53, 37, PixelFormat_RGB32f);
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 53; ++x) {
      float* pixel = reinterpret_cast<float*>(flow.GetWritableRow(y)) + x * 3;
      pixel[0] = float(flowAt(x, y).first);
      pixel[1] = float(flowAt(x, y).second);
      pixel[2] = 123.0f;
    }
  const Image old = Filled(53, 37, PixelFormat_RGB, 9);
  for (const bool addOffset : {false, true}) {
    SCOPED_TRACE(addOffset);
    const Image expected = ReferenceWarp(source, old, [&](int x, int y) {
      // The flow as stored (single precision), then the offset.
      const float fx = float(flowAt(x, y).first), fy = float(flowAt(x, y).second);
      return std::pair{double(fx) + (addOffset ? 3.0 : 0.0), double(fy) + (addOffset ? -2.5 : 0.0)};
    });
    Image pooled = Copy(old), alone = Copy(old);
    ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(source, flow, pooled, addOffset, 3.0, -2.5, 0));
    OnCallingThreadOnly([&] { ASSERT_TRUE(BasicStereoMatchFuncUtilsMC().WarpImage(source, flow, alone, addOffset, 3.0, -2.5, 0)); });
    EXPECT_TRUE(SamePixels(pooled, expected));
    EXPECT_TRUE(SamePixels(alone, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, FramePools, ::testing::Values(2, 8));

TEST(Warp, SizesAndPixelTypes) {
  const Image source = vek::testing::RandomBytes(20, 10, PixelFormat_RGB, 2, false);
  BasicStereoMatchFuncUtilsMC context;
  // A destination of another size in offset mode would be written past its end: refused.
  Image smaller = Filled(12, 10, PixelFormat_RGB, 5);
  EXPECT_FALSE(context.WarpImage(source, Image(), smaller, false, 1.5, 0, 1));
  EXPECT_EQ(smaller.GetRow(9)[35], 5);
  // A flow image of another size: nothing happens, yet the warp succeeds.
  Image flow(10, 10, PixelFormat_RGB32f);
  flow.Clear();
  Image destination = Filled(20, 10, PixelFormat_RGB, 5);
  EXPECT_TRUE(context.WarpImage(source, flow, destination, false, 0, 0, 0));
  EXPECT_TRUE(SamePixels(destination, Filled(20, 10, PixelFormat_RGB, 5)));
  // A grey destination is redrawn as RGB first, then written.
  Image grey = Filled(20, 10, PixelFormat_UInt8, 5);
  ASSERT_TRUE(context.WarpImage(source, Image(), grey, false, 0.5, 0.5, 1));
  EXPECT_EQ(grey.GetFormat(), PixelFormat_RGB);
  EXPECT_TRUE(SamePixels(grey, ReferenceWarp(source, Filled(20, 10, PixelFormat_RGB, 5), [](int, int) { return std::pair{0.5, 0.5}; })));
  // Sources other than RGB and UInt8, and invalid images, fail.
  const Image rgba = Filled(20, 10, PixelFormat_RGBA, 1);
  Image target = Filled(20, 10, PixelFormat_RGBA, 1);
  EXPECT_FALSE(context.WarpImage(rgba, Image(), target, false, 1, 1, 1));
  Image empty;
  EXPECT_FALSE(context.WarpImage(source, Image(), empty, false, 1, 1, 1));
  EXPECT_FALSE(context.WarpImage(Image(), Image(), destination, false, 1, 1, 1));
}

}  // namespace
}  // namespace vek::gfx
