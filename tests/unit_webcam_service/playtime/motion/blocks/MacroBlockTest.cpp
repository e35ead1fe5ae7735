// Block records, candidate order, the search pattern and the rounded samplers.
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"
#include "unit_webcam_service/playtime/motion/blocks/RoundedSamplers.h"
#include "unit_webcam_service/playtime/motion/blocks/SearchPattern.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace vek::gfx {
namespace {

using testing::MakeImage;

TEST(MotionValueTest, ValuesAtOrBelowTheMarkerAreAbsent) {
  struct Case {
    double mValue;
    bool mValid;
  };
  for (const Case& c : {Case{-199990.0, false}, Case{-199989.999, true}, Case{kNoMotion, false},
                        Case{kRejectedMotion, false}, Case{0.0, true}, Case{std::nan(""), true},
                        Case{-std::numeric_limits<double>::infinity(), false}}) {
    EXPECT_EQ(c.mValid, IsValidMotionValue(c.mValue)) << c.mValue;
  }
  EXPECT_FALSE(IsValidMotion(MotionCandidate{3.0, kNoMotion, 1.0}));
  EXPECT_FALSE(IsValidMotion(kRejectedMotion, 2.0));
  EXPECT_TRUE(IsValidMotion(MotionCandidate{-4.0, 2.5, 0.0}));
}

TEST(MotionValueTest, CandidatesSortBestFirstKeepingTiesInOrder) {
  std::vector<MotionCandidate> list{{1, 0, 0.2}, {2, 0, 0.9}, {3, 0, 0.5}};
  SortCandidates(list);
  EXPECT_EQ(0.9, list[0].score);
  EXPECT_EQ(0.5, list[1].score);
  EXPECT_EQ(0.2, list[2].score);
  // 32 entries of four score levels: within a level the original order (x) survives.
  std::vector<MotionCandidate> ties;
  for (int i = 0; i < 32; ++i) ties.push_back({double(i), 0.0, double((i * 7) % 4)});
  SortCandidates(ties);
  for (size_t i = 1; i < ties.size(); ++i) {
    ASSERT_GE(ties[i - 1].score, ties[i].score);
    if (ties[i - 1].score == ties[i].score) {
      EXPECT_LT(ties[i - 1].x, ties[i].x);
    }
  }
}

TEST(MacroBlockTest, ResetGivesTheUnsetRecord) {
  MacroBlock block;
  block.candidates.assign(10, MotionCandidate{1.0, 2.0, 3.0});
  block.width = block.height = 16;
  block.left = block.top = 4;
  block.candidateCount = 10;
  block.state = MacroBlockState_Candidates;
  block.reserved = true;
  block.colour[1] = 9;
  EXPECT_TRUE(block.Reset(25, 2, 8));
  ASSERT_EQ(25u, block.candidates.size());
  for (const MotionCandidate& c : block.candidates) {
    EXPECT_EQ(kNoMotion, c.x);
    EXPECT_EQ(kNoMotion, c.y);
    EXPECT_EQ(0.0, c.score);
  }
  EXPECT_EQ(MacroBlockState_Unmatched, block.state);
  EXPECT_EQ(0, block.candidateCount);
  EXPECT_EQ(0, block.width);
  EXPECT_EQ(0, block.height);
  EXPECT_EQ(INT_MAX, block.left);
  EXPECT_EQ(INT_MAX, block.bottom);
  EXPECT_EQ(std::numeric_limits<double>::max(), block.centreX);
  EXPECT_FALSE(block.reserved);
  EXPECT_EQ(0, block.colour[1]);
  ASSERT_EQ(2u, block.histograms.size());
  EXPECT_EQ(8u, block.histograms[1].bins.size());
  EXPECT_EQ(0, block.histograms[1].firstBin);
  EXPECT_EQ(7, block.histograms[1].lastBin);

  // A capacity or histogram count of 0 leaves those lists as they are.
  block.candidates[3].x = 5.0;
  block.histograms[0].total = 2.0f;
  block.Reset(0, 0, 256);
  EXPECT_EQ(25u, block.candidates.size());
  EXPECT_EQ(5.0, block.candidates[3].x);
  EXPECT_EQ(2.0f, block.histograms[0].total);
}

TEST(MacroBlockTest, CopyToKeepsWhatItCannotFill) {
  MacroBlock source, destination;
  source.Reset(0, 0, 0);
  source.width = 8;
  source.left = 3;
  source.candidateCount = -2;
  source.state = MacroBlockState_NoMotion;
  source.colour[2] = 7;
  source.ResetHistograms(1, 4);
  destination.Reset(25, 2, 4);
  destination.candidates[0] = {1.0, 1.0, 0.5};
  destination.histograms[0].total = 3.0f;
  source.CopyTo(destination);
  EXPECT_EQ(8, destination.width);
  EXPECT_EQ(3, destination.left);
  EXPECT_EQ(0, destination.candidateCount);
  EXPECT_EQ(MacroBlockState_NoMotion, destination.state);
  EXPECT_EQ(7, destination.colour[2]);
  // No candidates in the source, histogram lists of different lengths: both kept.
  EXPECT_EQ(25u, destination.candidates.size());
  EXPECT_EQ(0.5, destination.candidates[0].score);
  EXPECT_EQ(3.0f, destination.histograms[0].total);

  // Lists of one layout are copied; an entry with another bin count is skipped.
  source.candidates = {{2.0, -1.0, 0.7}};
  source.ResetHistograms(2, 4);
  source.histograms[0].total = 9.0f;
  source.histograms[1].bins.resize(5);
  source.histograms[1].total = 6.0f;
  source.CopyTo(destination);
  ASSERT_EQ(1u, destination.candidates.size());
  EXPECT_EQ(-1.0, destination.candidates[0].y);
  EXPECT_EQ(9.0f, destination.histograms[0].total);
  EXPECT_EQ(0.0f, destination.histograms[1].total);
  EXPECT_EQ(4u, destination.histograms[1].bins.size());
}

TEST(MacroBlockTest, SetCandidatesAndTheBlockQueries) {
  MacroBlock block;
  block.Reset(3, 0, 0);
  block.SetCandidates({{1, 2, 0.9}, {3, 4, 0.8}, {5, 6, 0.7}, {7, 8, 0.6}});
  EXPECT_EQ(3, block.candidateCount);
  EXPECT_EQ(MacroBlockState_Candidates, block.state);
  EXPECT_EQ(5.0, block.candidates[2].x);
  EXPECT_TRUE(MacroBlockHasValidBest(block));
  block.SetCandidates({});
  EXPECT_EQ(0, block.candidateCount);
  EXPECT_EQ(MacroBlockState_Unmatched, block.state);
  block.state = MacroBlockState_NoMotion;
  EXPECT_FALSE(MacroBlockHasValidBest(block));
  block.state = MacroBlockState_Candidates;
  block.candidates[0].y = kRejectedMotion;
  EXPECT_FALSE(MacroBlockHasValidBest(block));

  MacroBlockUpdateCentre(block);  // left and top unset: nothing
  EXPECT_EQ(std::numeric_limits<double>::max(), block.centreX);
  block.left = -3, block.right = 4, block.top = 10, block.bottom = 25;
  MacroBlockUpdateCentre(block);
  EXPECT_EQ(0.0, block.centreX);  // -3 + 7 / 2
  EXPECT_EQ(17.0, block.centreY);
}

TEST(SearchPatternTest, NearestOffsetsFirstTiesInGenerationOrder) {
  const SearchPattern pattern(4, 4);
  const std::vector<SearchOffset>& offsets = pattern.GetOffsets();
  ASSERT_EQ(81u, offsets.size());
  const int expected[5][2] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expected[i][0], offsets[size_t(i)].dx) << i;
    EXPECT_EQ(expected[i][1], offsets[size_t(i)].dy) << i;
  }
  for (size_t i = 1; i < offsets.size(); ++i) {
    EXPECT_LE(offsets[i - 1].distance, offsets[i].distance);
    EXPECT_DOUBLE_EQ(std::hypot(offsets[i].dx, offsets[i].dy), offsets[i].distance);
  }
  EXPECT_EQ(1u, SearchPattern(0, 0).GetOffsets().size());
  EXPECT_EQ(15u, SearchPattern(2, 1).GetOffsets().size());
}

TEST(RoundedSamplerTest, GreyPositions) {
  // Row 0: 10, 11, 20, 40; row 1: 30, 41, 50, 60.
  const Image grey = MakeImage(4, 2, PixelFormat_UInt8, [](int x, int y, int) {
    const uint8_t rows[2][4] = {{10, 11, 20, 40}, {30, 41, 50, 60}};
    return rows[y][x];
  });
  struct Case {
    double mX, mY;
    bool mFound;
    uint8_t mValue;
  };
  const Case cases[] = {
      {2.0, 1.0, true, 50},   // a pixel centre: that pixel exactly
      {0.5, 0.0, true, 11},   // 10.5 rounds up
      {3.5, 0.0, true, 40},   // right neighbour outside: the last column alone
      {-0.5, 1.0, true, 30},  // left neighbour outside: column 0 alone
      {0.25, 0.75, true, 27}, // rows 10.25 -> 10 and 32.75 -> 33, then 2.5 + 24.75
      {1.0, 1.5, true, 41},   // the row below is outside
      {-1.0, 0.0, false, 99}, // x0 = -2, x1 = -1: nothing inside
      {1.0, 2.0, false, 99},
  };
  for (const Case& c : cases) {
    uint8_t value = 99;
    EXPECT_EQ(c.mFound, SampleBilinearRoundedGrey(value, grey, c.mX, c.mY)) << c.mX << ", " << c.mY;
    EXPECT_EQ(c.mValue, value) << c.mX << ", " << c.mY;
  }
  uint8_t untouched = 7;
  EXPECT_FALSE(SampleBilinearRoundedGrey(untouched, Image(), 0.0, 0.0));
  EXPECT_EQ(7, untouched);
}

TEST(RoundedSamplerTest, RgbChannelsBlendApart) {
  const Image rgb = MakeImage(2, 2, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(c * 100 + x * 10 + y * 21); });
  uint8_t value[3] = {0, 0, 0};
  ASSERT_TRUE(SampleBilinearRoundedRGB(value, rgb, 0.5, 0.5));
  // Rows: c*100 + 5 and c*100 + 26, blended 15.5 -> 16 above each channel's base.
  EXPECT_EQ(16, value[0]);
  EXPECT_EQ(116, value[1]);
  EXPECT_EQ(216, value[2]);
}

}  // namespace
}  // namespace vek::gfx
