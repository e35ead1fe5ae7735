// The block searches: known displacements of synthetic and real pictures, the scores and
// penalties, block fitting, margins, and what the two block operations leave in a block.
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionReference.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vek::gfx {
namespace {

using testing::Displaced;
using testing::MakeImage;
using testing::ReferencePass;
using testing::SmoothTexture;

constexpr IntPair kNoMargin{0, 0};
constexpr IntPair kTrue{3, -2};

class BlockSearchTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }

  // A block record at (x, y) of the size with the given first candidates.
  static MacroBlock Block(int inX, int inY, int inSize, std::vector<MotionCandidate> inFirst, int inCount) {
    MacroBlock block;
    block.Reset(25, 0, 256);
    block.left = inX;
    block.top = inY;
    block.width = block.height = inSize;
    block.right = inX + inSize;
    block.bottom = inY + inSize;
    for (size_t i = 0; i < inFirst.size(); ++i) block.candidates[i] = inFirst[i];
    block.candidateCount = inCount;
    block.state = MacroBlockState_Candidates;
    return block;
  }

  BasicStereoMatchFuncUtilsMC mContext;
  const Image mNone{};
  const SearchPattern mPattern{4, 4};
};

// Pictures displaced by (3, -2): the full search finds the vector first with every cost kind, the
// descent too from any prediction one step away from it.
void ExpectDisplacementFound(BasicStereoMatchFuncUtilsMC& ioContext, const Image& inA, const SearchPattern& inPattern,
                             int inGrid) {
  const Image b = Displaced(inA, kTrue.mX, kTrue.mY);
  const Image none;
  int blocks = 0;
  for (int y = 8; y + 16 + 8 <= int(inA.GetHeight()); y += inGrid)
    for (int x = 8; x + 16 + 8 <= int(inA.GetWidth()); x += inGrid) {
      // Flat patches have no single answer.
      if (testing::BlockDeviation(inA, x, y, 16, 16) < 20.0) continue;
      ++blocks;
      SCOPED_TRACE(::testing::Message() << "block at " << x << ", " << y);
      for (const int32_t kind : {0, 1, 2}) {
        std::vector<MotionCandidate> results;
        ASSERT_GT(ioContext.FullSearch(inA, b, none, none, kNoMargin, kNoMargin, 8, inPattern, {0, 0}, {16, 16}, {x, y},
                                       results, kind, none),
                  0);
        EXPECT_EQ(kTrue.mX, results[0].x) << "full, kind " << kind;
        EXPECT_EQ(kTrue.mY, results[0].y) << "full, kind " << kind;
        for (const IntPair step : {IntPair{-1, 0}, IntPair{1, 0}, IntPair{0, 1}, IntPair{0, -1}, IntPair{0, 0}}) {
          std::vector<IntPair> visited;
          const IntPair prediction{kTrue.mX + step.mX, kTrue.mY + step.mY};
          ASSERT_GT(ioContext.DescentSearch(inA, b, none, none, kNoMargin, kNoMargin, 8, inPattern, prediction,
                                            {16, 16}, {x, y}, visited, 25, results, kind, none),
                    0);
          EXPECT_EQ(kTrue.mX, results[0].x) << "descent from " << prediction.mX << ", " << prediction.mY;
          EXPECT_EQ(kTrue.mY, results[0].y) << "descent from " << prediction.mX << ", " << prediction.mY;
        }
      }
    }
  EXPECT_GT(blocks, 4);
}

TEST_F(BlockSearchTest, SmoothTextureDisplacementIsFound) {
  ExpectDisplacementFound(mContext, SmoothTexture(160, 120, PixelFormat_UInt8, 4), mPattern, 24);
  ExpectDisplacementFound(mContext, SmoothTexture(160, 120, PixelFormat_RGB, 5), mPattern, 24);
}

TEST_F(BlockSearchTest, PhotoDisplacementIsFound) {
  struct Case {
    std::string_view mFile;
    int32_t mFormat;
  };
  for (const Case& c : {Case{testing::data::kCoffee, PixelFormat_RGB}, Case{testing::data::kCamera, PixelFormat_UInt8}}) {
    const Image photo = testing::LoadPhoto(c.mFile, c.mFormat);
    if (!photo.IsValid()) GTEST_SKIP() << testing::MissingTestDataMessage(c.mFile);
    ASSERT_EQ(c.mFormat, photo.GetFormat());
    SCOPED_TRACE(std::string(c.mFile));
    ExpectDisplacementFound(mContext, photo, mPattern, 56);
  }
}

TEST_F(BlockSearchTest, ScoresArePenalisedByTheDistanceFromThePrediction) {
  const Image a = SmoothTexture(64, 64, PixelFormat_UInt8, 7), b = SmoothTexture(64, 64, PixelFormat_UInt8, 8);
  const IntPair block{20, 24}, prediction{2, -1};
  for (const int32_t kind : {0, 1, 2}) {
    std::vector<MotionCandidate> results;
    ASSERT_EQ(9, mContext.FullSearch(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, SearchPattern(1, 1), prediction,
                                     {16, 16}, block, results, kind, mNone));
    for (size_t i = 1; i < results.size(); ++i) EXPECT_GE(results[i - 1].score, results[i].score);
    for (const MotionCandidate& result : results) {
      ReferencePass pass;
      pass.mBlockImage = &a;
      pass.mOrigin = block;
      pass.mB = &b;
      pass.mSize = {16, 16};
      pass.mCandidate = {block.mX + int(result.x), block.mY + int(result.y)};
      const double dx = result.x - prediction.mX, dy = result.y - prediction.mY;
      double expected = 0.0;
      if (kind == 0) expected = 5.0 / (testing::ReferenceFastCost(pass, 0, false) + std::hypot(dx, dy) / 5.0 + 5.0);
      if (kind == 1) expected = testing::ReferenceCorrelation(pass);
      if (kind == 2) expected = testing::ReferenceCorrelationRatio(pass);
      EXPECT_NEAR(expected, result.score, 1e-12) << "kind " << kind << " at " << result.x << ", " << result.y;
    }
  }
}

TEST_F(BlockSearchTest, BlocksAreFittedIntoA) {
  const Image a = SmoothTexture(64, 48, PixelFormat_UInt8, 9), b = SmoothTexture(64, 48, PixelFormat_UInt8, 10);
  struct Case {
    IntPair mPosition, mSize;
    IntPair mFittedPosition, mFittedSize;
  };
  const Case cases[] = {
      {{2, 6}, {10, 16}, {0, 6}, {16, 16}},    // grown to the minimum, 2 - 3 clamped to 0
      {{60, 6}, {16, 16}, {48, 6}, {16, 16}},  // moved left to end at A's edge
      {{5, 6}, {80, 16}, {0, 6}, {64, 16}},    // wider than A: A's width at 0
      {{20, 40}, {16, 12}, {20, 32}, {16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mPosition.mX << ", " << c.mPosition.mY);
    std::vector<MotionCandidate> results;
    ASSERT_EQ(1, mContext.FullSearch(a, b, mNone, mNone, kNoMargin, kNoMargin, 16, SearchPattern(0, 0), {0, 0}, c.mSize,
                                     c.mPosition, results, 0, mNone));
    ReferencePass pass;
    pass.mBlockImage = &a;
    pass.mOrigin = c.mFittedPosition;
    pass.mB = &b;
    pass.mSize = c.mFittedSize;
    pass.mCandidate = c.mFittedPosition;
    EXPECT_NEAR(5.0 / (testing::ReferenceFastCost(pass, 0, false) + 5.0), results[0].score, 1e-12);
  }
  // An image without width fits nothing.
  std::vector<MotionCandidate> results{{1, 1, 1}};
  EXPECT_EQ(0, mContext.FullSearch(mNone, b, mNone, mNone, kNoMargin, kNoMargin, 16, mPattern, {0, 0}, {16, 16}, {0, 0},
                                   results, 0, mNone));
  EXPECT_TRUE(results.empty());
}

TEST_F(BlockSearchTest, BlocksAtTheMarginsReadOnlyInsideB) {
  // The true window reaches past B's edges; the border-safe cost compares what lies inside, where
  // the copy is exact, so the vector is still found with cost 0.
  const Image a = SmoothTexture(160, 120, PixelFormat_UInt8, 11);
  const Image b = Displaced(a, kTrue.mX, kTrue.mY);
  const double expected = 5.0 / (0.0 + std::hypot(3.0, 2.0) / 5.0 + 5.0);
  for (const IntPair block : {IntPair{0, 0}, IntPair{144, 104}, IntPair{144, 0}})
    for (const IntPair margin : {IntPair{0, 0}, IntPair{2, 3}}) {
      SCOPED_TRACE(::testing::Message() << block.mX << ", " << block.mY << " margins " << margin.mX);
      std::vector<MotionCandidate> results;
      ASSERT_GT(mContext.FullSearch(a, b, mNone, mNone, margin, margin, 8, mPattern, {0, 0}, {16, 16}, block, results,
                                    0, mNone),
                0);
      EXPECT_EQ(kTrue.mX, results[0].x);
      EXPECT_EQ(kTrue.mY, results[0].y);
      EXPECT_NEAR(expected, results[0].score, 1e-12);
      std::vector<IntPair> visited;
      ASSERT_GT(mContext.DescentSearch(a, b, mNone, mNone, margin, margin, 8, mPattern, {3, -1}, {16, 16}, block,
                                       visited, 25, results, 0, mNone),
                0);
      EXPECT_EQ(kTrue.mX, results[0].x);
      EXPECT_EQ(kTrue.mY, results[0].y);
    }
}

TEST_F(BlockSearchTest, MatchBlockFromBestStoresTheRankedCandidates) {
  const Image a = SmoothTexture(160, 120, PixelFormat_UInt8, 12);
  const Image b = Displaced(a, kTrue.mX, kTrue.mY);
  MacroBlock block = Block(40, 40, 16, {{2.0, -2.0, 0.0}}, 1);
  mContext.MatchBlockFromBest(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, block, 0, true);
  EXPECT_EQ(MacroBlockState_Candidates, block.state);
  ASSERT_GE(block.candidateCount, 2);
  EXPECT_LE(block.candidateCount, 25);
  EXPECT_EQ(3.0, block.candidates[0].x);
  EXPECT_EQ(-2.0, block.candidates[0].y);
  for (int i = 1; i < block.candidateCount; ++i)
    EXPECT_GE(block.candidates[size_t(i - 1)].score, block.candidates[size_t(i)].score);
}

TEST_F(BlockSearchTest, LargeBlocksGiveTheSameCandidatesOnOneWorkerAndOnEight) {
  const Image a = SmoothTexture(200, 160, PixelFormat_RGB, 13);
  const Image b = Displaced(a, kTrue.mX, kTrue.mY);
  for (const int32_t exhaustive : {0, 1}) {
    MacroBlock pooled = Block(60, 50, 48, {{2.0, -1.0, 0.0}}, 1), single = pooled;
    mContext.MatchBlockFromBest(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, exhaustive, pooled, 0, true);
    {
      const vek::testing::HeldPool held;
      ASSERT_GT(held.Workers(), 0);
      mContext.MatchBlockFromBest(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, exhaustive, single, 0, true);
    }
    ASSERT_EQ(single.candidateCount, pooled.candidateCount);
    EXPECT_EQ(3.0, pooled.candidates[0].x);
    for (int i = 0; i < single.candidateCount; ++i) {
      EXPECT_EQ(single.candidates[size_t(i)].x, pooled.candidates[size_t(i)].x) << i;
      EXPECT_EQ(single.candidates[size_t(i)].y, pooled.candidates[size_t(i)].y) << i;
      EXPECT_EQ(single.candidates[size_t(i)].score, pooled.candidates[size_t(i)].score) << i;
    }
  }
}

TEST_F(BlockSearchTest, PredictionsRoundHalfAwayFromZero) {
  const Image a = SmoothTexture(96, 96, PixelFormat_UInt8, 14);
  MacroBlock block = Block(40, 40, 16, {{2.5, -2.5, 0.0}, {-2.5, 1.49, 0.0}}, 2);
  mContext.MatchBlockFromCandidates(a, a, mNone, mNone, kNoMargin, kNoMargin, 8, SearchPattern(0, 0), 1, block, 0);
  ASSERT_EQ(2, block.candidateCount);
  // Radii 0: each prediction itself is the only position scored.
  const double x0 = block.candidates[0].x, x1 = block.candidates[1].x;
  EXPECT_TRUE((x0 == 3.0 && x1 == -3.0) || (x0 == -3.0 && x1 == 3.0));
  EXPECT_EQ(block.candidates[0].x == 3.0 ? -3.0 : 1.0, block.candidates[0].y);
}

TEST_F(BlockSearchTest, ExhaustiveMergeListsAPositionOncePerPrediction) {
  const Image a = SmoothTexture(96, 96, PixelFormat_UInt8, 15);
  MacroBlock block = Block(40, 40, 16, {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, 2);
  mContext.MatchBlockFromCandidates(a, a, mNone, mNone, kNoMargin, kNoMargin, 8, SearchPattern(1, 1), 1, block, 0);
  EXPECT_EQ(18, block.candidateCount);
  int atOrigin = 0;
  for (int i = 0; i < block.candidateCount; ++i)
    atOrigin += block.candidates[size_t(i)].x == 0.0 && block.candidates[size_t(i)].y == 0.0;
  EXPECT_EQ(2, atOrigin);
}

TEST_F(BlockSearchTest, DescentNeverScoresAPositionTwiceForOneBlock) {
  const Image a = SmoothTexture(96, 96, PixelFormat_UInt8, 16);
  const Image b = Displaced(a, 1, 1);
  // The same prediction twice: the second search finds every position visited and adds nothing.
  // A count of 0 searches the first candidate only.
  MacroBlock twice = Block(40, 40, 16, {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}, 2);
  MacroBlock zeroCount = Block(40, 40, 16, {{0.0, 0.0, 0.0}, {4.0, 4.0, 0.0}}, 0);
  MacroBlock once = Block(40, 40, 16, {{0.0, 0.0, 0.0}}, 1);
  mContext.MatchBlockFromCandidates(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, twice, 0);
  mContext.MatchBlockFromCandidates(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, zeroCount, 0);
  mContext.MatchBlockFromBest(a, b, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, once, 0, false);
  ASSERT_GT(once.candidateCount, 1);
  EXPECT_EQ(1.0, once.candidates[0].x);
  for (const MacroBlock* block : {&twice, &zeroCount}) {
    ASSERT_EQ(once.candidateCount, block->candidateCount);
    for (int i = 0; i < once.candidateCount; ++i) {
      EXPECT_EQ(once.candidates[size_t(i)].x, block->candidates[size_t(i)].x);
      EXPECT_EQ(once.candidates[size_t(i)].y, block->candidates[size_t(i)].y);
    }
  }
}

TEST_F(BlockSearchTest, NothingFoundAndUnsearchableBlocks) {
  const Image a = SmoothTexture(96, 96, PixelFormat_UInt8, 17);
  const Image otherFormat = SmoothTexture(96, 96, PixelFormat_RGB, 17);
  // No position can be scored: the candidates' operation keeps its rounded first prediction, the
  // best's operation marks the block as without motion.
  MacroBlock fromCandidates = Block(40, 40, 16, {{1.6, -0.4, 0.3}}, 1);
  MacroBlock fromBest = fromCandidates;
  mContext.MatchBlockFromCandidates(a, otherFormat, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, fromCandidates,
                                    0);
  EXPECT_EQ(MacroBlockState_Candidates, fromCandidates.state);
  EXPECT_EQ(1, fromCandidates.candidateCount);
  EXPECT_EQ(2.0, fromCandidates.candidates[0].x);
  EXPECT_EQ(0.0, fromCandidates.candidates[0].y);
  EXPECT_EQ(0.0, fromCandidates.candidates[0].score);
  mContext.MatchBlockFromBest(a, otherFormat, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, fromBest, 0, true);
  EXPECT_EQ(MacroBlockState_NoMotion, fromBest.state);
  EXPECT_EQ(kNoMotion, fromBest.candidates[0].x);
  EXPECT_EQ(0, fromBest.candidateCount);

  // No valid first candidate, or a rejected block: left exactly as it was.
  for (MacroBlock block : {Block(40, 40, 16, {{-199990.0, 1.0, 0.5}}, 1), Block(40, 40, 16, {{1.0, 1.0, 0.5}}, 1)}) {
    if (IsValidMotion(block.candidates[0])) block.state = MacroBlockState_NoMotion;
    const MacroBlock before = block;
    mContext.MatchBlockFromCandidates(a, a, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, block, 0);
    mContext.MatchBlockFromBest(a, a, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 1, block, 0, true);
    EXPECT_EQ(before.state, block.state);
    EXPECT_EQ(before.candidateCount, block.candidateCount);
    EXPECT_EQ(before.candidates[0].x, block.candidates[0].x);
    EXPECT_EQ(before.candidates[0].score, block.candidates[0].score);
    EXPECT_EQ(before.candidates[1].x, block.candidates[1].x);
  }
}

TEST_F(BlockSearchTest, AmbiguousBestMatchesAreRejected) {
  // A flat picture: the prediction costs 0 and its neighbours 0 plus the distance penalty 0.2.
  const Image flat = MakeImage(64, 64, PixelFormat_UInt8, [](int, int, int) { return uint8_t(100); });
  MacroBlock block = Block(20, 20, 16, {{0.0, 0.0, 0.0}}, 1);
  mContext.MatchBlockFromBest(flat, flat, mNone, mNone, kNoMargin, kNoMargin, 8, mPattern, 0, block, 0, true);
  EXPECT_EQ(MacroBlockState_NoMotion, block.state);
  EXPECT_EQ(kRejectedMotion, block.candidates[0].x);
  EXPECT_EQ(kRejectedMotion, block.candidates[0].y);
  EXPECT_EQ(0.0, block.candidates[0].score);
  EXPECT_GE(block.candidateCount, 2);

  // Without the test, or with a single result, the best stays.
  for (const bool test : {false, true}) {
    MacroBlock kept = Block(20, 20, 16, {{0.0, 0.0, 0.0}}, 1);
    const SearchPattern pattern = test ? SearchPattern(0, 0) : mPattern;
    mContext.MatchBlockFromBest(flat, flat, mNone, mNone, kNoMargin, kNoMargin, 8, pattern, 0, kept, 0, test);
    EXPECT_EQ(MacroBlockState_Candidates, kept.state);
    EXPECT_EQ(0.0, kept.candidates[0].x);
    EXPECT_EQ(1.0, kept.candidates[0].score);
  }
}

}  // namespace
}  // namespace vek::gfx
