// Relaxation of a block grid's motion field: single steps against hand-computed scores, the
// histogram weights, and a smooth field with planted outliers restored on pools of 2 and 8
// workers, equal to the calling thread's result.
#include "unit_webcam_service/playtime/motion/blocks/GFX_Relaxation.h"

#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace vek::gfx {
namespace {

using vek::testing::OnCallingThreadOnly;

MacroBlock BlockWith(const std::vector<MotionCandidate>& inCandidates, int32_t inCount) {
  MacroBlock block;
  block.candidates = inCandidates;
  block.candidateCount = inCount;
  block.state = MacroBlockState_Candidates;
  block.width = block.height = 8;
  return block;
}

std::vector<NeighbourOffset> Offsets(int32_t inBlocksPerRow, size_t inCount) {
  std::vector<NeighbourOffset> offsets(inCount);
  EXPECT_TRUE(BuildRelaxationOffsets(inBlocksPerRow, offsets));
  return offsets;
}

// Scores {0.6, 0.4} at 0 and 25 pixels from the mean: similarities {1, 0.5} -> {2/3, 1/3}; scores
// {1.2667, 0.7333} -> {0.6333, 0.3667}; the best stays first.
TEST(Relaxation, OneStepTowardTheMean) {
  std::vector<MacroBlock> blocks{BlockWith({{0, 0, 0.6}, {25, 0, 0.4}, {7, 7, 0.3}}, 2)};
  const std::vector<MotionMean> means{{0.0, 0.0}};
  std::vector<double> scratch;
  GFX_Relaxation relaxation;
  EXPECT_EQ(relaxation.RelaxTowardMean(means.data(), blocks.data(), {1, 1}, 0, 0, 0, Offsets(1, 9), scratch), 0);
  EXPECT_NEAR(blocks[0].candidates[0].score, 0.6333333, 1e-6);
  EXPECT_NEAR(blocks[0].candidates[1].score, 0.3666667, 1e-6);
  EXPECT_EQ(blocks[0].candidates[2].score, 0.0) << "entries past the count are cleared";
  EXPECT_EQ(blocks[0].candidateCount, 2);

  // A mean near the second candidate moves it first: changed.
  const std::vector<MotionMean> far{{25.0, 0.0}};
  EXPECT_EQ(relaxation.RelaxTowardMean(far.data(), blocks.data(), {1, 1}, 0, 0, 0, Offsets(1, 9), scratch), 1);
  EXPECT_EQ(blocks[0].candidates[0].x, 25.0);
  // No mean (the marker): nothing happens.
  const std::vector<MotionMean> none{{kNoMotion, kNoMotion}};
  const MacroBlock before = blocks[0];
  EXPECT_EQ(relaxation.RelaxTowardMean(none.data(), blocks.data(), {1, 1}, 0, 0, 0, Offsets(1, 9), scratch), 0);
  EXPECT_EQ(blocks[0].candidates[0].score, before.candidates[0].score);
}

// Scores {0.5, 0.45, 0.05} at 0, 40 and 80 pixels: after the step {0.5581, 0.3435, 0.0984}; the
// last falls below 0.1 and the rest renormalise to {0.6190, 0.3810}.
TEST(Relaxation, ScoresBelowATenthAreDropped) {
  std::vector<MacroBlock> blocks{BlockWith({{0, 0, 0.5}, {40, 0, 0.45}, {80, 0, 0.05}}, 3)};
  const std::vector<MotionMean> means{{0.0, 0.0}};
  std::vector<double> scratch;
  GFX_Relaxation relaxation;
  relaxation.RelaxTowardMean(means.data(), blocks.data(), {1, 1}, 0, 0, 0, Offsets(1, 9), scratch);
  EXPECT_EQ(blocks[0].candidateCount, 2);
  EXPECT_EQ(blocks[0].state, MacroBlockState_Candidates);
  EXPECT_NEAR(blocks[0].candidates[0].score, 0.6190148, 1e-6);
  EXPECT_NEAR(blocks[0].candidates[1].score, 0.3809852, 1e-6);
  EXPECT_EQ(blocks[0].candidates[2].score, 0.0);
}

// A lone block is its own window: each of the 5 cycles ends after one iteration without change,
// and each pulls the score p to (p + 2/3) / 2: 0.6 -> 0.66458.
TEST(Relaxation, FiveCyclesRunOnAQuietGrid) {
  std::vector<MacroBlock> blocks{BlockWith({{0, 0, 0.6}, {25, 0, 0.4}}, 2)};
  GFX_Relaxation relaxation;
  ASSERT_TRUE(relaxation.Relax({1, 1}, blocks.data(), Offsets(1, 9)));
  EXPECT_NEAR(blocks[0].candidates[0].score, 0.6645833, 1e-6);
  EXPECT_FALSE(relaxation.Relax({0, 3}, blocks.data(), Offsets(1, 9)));
}

TEST(Relaxation, SingleCandidatesAndBlocksWithoutMotionAreLeft) {
  std::vector<MacroBlock> blocks{BlockWith({{0, 0, 1.0}, {30, 30, 0.0}}, 1), BlockWith({{9, 9, 0.5}, {0, 0, 0.5}}, 2),
                                 BlockWith({{kNoMotion, kNoMotion, 0.5}, {1, 1, 0.5}}, 2)};
  blocks[1].state = MacroBlockState_NoMotion;
  const std::vector<MacroBlock> before = blocks;
  GFX_Relaxation relaxation;
  ASSERT_TRUE(relaxation.Relax({3, 1}, blocks.data(), Offsets(3, 9)));
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].candidateCount, before[i].candidateCount);
    EXPECT_EQ(blocks[i].state, before[i].state);
    EXPECT_EQ(blocks[i].candidates[0].x, before[i].candidates[0].x);
  }
}

// Means over the 3 x 3 window of a 3 x 2 grid: block 0's window is blocks 0, 1, 3, 4 (all with
// motion x = index); block 5 is inactive. Eight offsets (not a square) give no means.
TEST(Relaxation, WindowMeansOfActiveBlocksOnly) {
  std::vector<MacroBlock> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(BlockWith({{double(i), -double(i), 1.0}}, 1));
  blocks[4].state = MacroBlockState_NoMotion;
  std::vector<std::atomic<int32_t>> active(6);
  for (int i = 0; i < 5; ++i) active[size_t(i)] = 1;
  GFX_Relaxation relaxation;
  const std::vector<MotionMean> means = relaxation.ComputeNeighbourMeans(active, {3, 2}, blocks.data(), Offsets(3, 9));
  ASSERT_EQ(means.size(), 6u);
  EXPECT_DOUBLE_EQ(means[0].mX, (0 + 1 + 3) / 3.0);
  EXPECT_DOUBLE_EQ(means[1].mY, -(0 + 1 + 2 + 3 + 5) / 5.0);
  EXPECT_EQ(means[5].mX, kNoMotion);
  EXPECT_TRUE(relaxation.ComputeNeighbourMeans(active, {3, 2}, blocks.data(), Offsets(3, 8)).empty());
}

TEST(Relaxation, HistogramSimilarityIsTheBhattacharyyaCoefficient) {
  ColourHistogram p{{0.25f, 0.25f, 0.5f, 0.0f}, 1.0f, 0, 3};
  ColourHistogram empty{{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0, 3};
  EXPECT_NEAR(HistogramSimilarity(p, p, 0), 1.0f, 1e-6f);
  EXPECT_EQ(HistogramSimilarity(p, empty, 0), 0.0f);
  EXPECT_EQ(HistogramSimilarity(empty, empty, 1), -1.0f);
  EXPECT_EQ(HistogramSimilarity(empty, empty, 0), 0.0f);
  // Only the common bin range counts: bins 1..2 give sqrt(.0625) + sqrt(.25).
  ColourHistogram shifted = p;
  shifted.firstBin = 1;
  EXPECT_NEAR(HistogramSimilarity(p, shifted, 0), 0.75f, 1e-6f);
  EXPECT_NEAR(HistogramListSimilarity({p, shifted}, {p, p}, 0), 0.75f, 1e-6f);
}

// Eight neighbours (no square): the mean is weighed by histogram similarity, so a neighbour whose
// histogram has nothing in common does not pull.
TEST(Relaxation, NeighbourWeightsFollowTheHistograms) {
  const ColourHistogram red{{1.0f, 0.0f}, 1.0f, 0, 1}, blue{{0.0f, 1.0f}, 1.0f, 0, 1};
  std::vector<MacroBlock> blocks{BlockWith({{20, 0, 1.0}}, 1), BlockWith({{0, 0, 0.5}, {20, 0, 0.5}}, 2),
                                 BlockWith({{0, 0, 1.0}}, 1)};
  blocks[0].histograms = {red};
  blocks[1].histograms = {red};
  blocks[2].histograms = {blue};
  std::vector<double> scratch;
  GFX_Relaxation relaxation;
  EXPECT_EQ(relaxation.RelaxFromNeighbours(blocks.data(), {3, 1}, 1, 1, 0, Offsets(3, 8), scratch), 1);
  EXPECT_EQ(blocks[1].candidates[0].x, 20.0) << "pulled by the red neighbour only";
}

// A 40 x 23 grid of a smooth field (x = 2 + 0.05 c, y = -1 + 0.04 r). Each block holds the true
// vector and two far distractors; at every eleventh block a wrong vector leads.
std::vector<MacroBlock> SmoothFieldWithOutliers(int inNx, int inNy) {
  std::vector<MacroBlock> blocks;
  for (int r = 0; r < inNy; ++r)
    for (int c = 0; c < inNx; ++c) {
      const double x = 2 + 0.05 * c, y = -1 + 0.04 * r;
      const bool outlier = (c * 7 + r * 3) % 11 == 0;
      const MotionCandidate truth{x, y, outlier ? 0.3 : 0.5};
      const MotionCandidate wrong{x + 30 + r % 5, y - 20, outlier ? 0.5 : 0.2};
      const MotionCandidate far{x - 40, y + 35 - c % 3, 0.2};
      blocks.push_back(outlier ? BlockWith({wrong, truth, far}, 3) : BlockWith({truth, wrong, far}, 3));
    }
  return blocks;
}

class RelaxationPools : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

// The grid is just large enough for the pool to be asked.
TEST_P(RelaxationPools, SmoothFieldIsRestoredWhateverTheWorkers) {
  constexpr int kNx = 136, kNy = 121;
  const std::vector<NeighbourOffset> offsets = Offsets(kNx, 9);
  std::vector<MacroBlock> pooled = SmoothFieldWithOutliers(kNx, kNy), alone = pooled;
  GFX_Relaxation relaxation;
  ASSERT_TRUE(relaxation.Relax({kNx, kNy}, pooled.data(), offsets));
  OnCallingThreadOnly([&] { ASSERT_TRUE(GFX_Relaxation().Relax({kNx, kNy}, alone.data(), offsets)); });
  for (int r = 0; r < kNy; ++r)
    for (int c = 0; c < kNx; ++c) {
      const MacroBlock& block = pooled[size_t(r * kNx + c)];
      SCOPED_TRACE(::testing::Message() << "block " << c << "," << r);
      ASSERT_EQ(block.candidates[0].x, 2 + 0.05 * c);
      ASSERT_EQ(block.candidates[0].y, -1 + 0.04 * r);
      const MacroBlock& other = alone[size_t(r * kNx + c)];
      ASSERT_EQ(block.candidateCount, other.candidateCount);
      ASSERT_EQ(block.state, other.state);
      for (size_t i = 0; i < block.candidates.size(); ++i) {
        ASSERT_EQ(block.candidates[i].x, other.candidates[i].x);
        ASSERT_EQ(block.candidates[i].score, other.candidates[i].score);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Pools, RelaxationPools, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace vek::gfx
