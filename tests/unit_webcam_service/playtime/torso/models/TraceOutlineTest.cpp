#include "unit_webcam_service/playtime/torso/models/TraceOutline.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vek::gfx {
namespace {

Image ScoreImage(int inWidth, int inHeight, int32_t inValue = 0) {
  Image score(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_Int32);
  for (int y = 0; y < inHeight; ++y) {
    int32_t* row = reinterpret_cast<int32_t*>(score.GetWritableRow(y));
    for (int x = 0; x < inWidth; ++x) row[x] = inValue;
  }
  return score;
}

void SetColumn(Image& ioScore, int inX, int32_t inValue) {
  for (int y = 0; y < int(ioScore.GetHeight()); ++y) reinterpret_cast<int32_t*>(ioScore.GetWritableRow(y))[inX] = inValue;
}

std::vector<OutlineRow> Trace(const Image& inScore, int inCx, int inStart, int inWindow, int inWeight, bool inBottomUp) {
  std::vector<OutlineRow> outline;
  std::vector<OutlineCell> work;
  EXPECT_TRUE(TraceOutline(inScore, inCx, inStart, inWindow, inWeight, inBottomUp, outline, work));
  EXPECT_EQ(outline.size(), size_t(inScore.GetHeight()));
  return outline;
}

// Two ridges of score 100 in every row, at columns 10 and 30 around the centre column 20. Staying on
// a ridge gains 400 a row; every other column gains nothing, so once the search can reach a ridge
// the outline follows it exactly, under both penalties and in both scan modes.
struct RidgeCase {
  bool mBottomUp;
  int mWeight;
  int mFirstExactRow;  // the start window and the bottom-up cone reach the ridges from here on
};

class TwoRidges : public ::testing::TestWithParam<RidgeCase> {};

TEST_P(TwoRidges, OutlinesFollowTheRidges) {
  const RidgeCase c = GetParam();
  Image score = ScoreImage(41, 30);
  SetColumn(score, 10, 100);
  SetColumn(score, 30, 100);
  const int s = 8, cx = 20, a = 12;
  const std::vector<OutlineRow> outline = Trace(score, cx, s, a, c.mWeight, c.mBottomUp);
  for (int y = c.mFirstExactRow; y < 30; ++y) {
    EXPECT_EQ(outline[size_t(y)].mLeft, 10) << "row " << y;
    EXPECT_EQ(outline[size_t(y)].mRight, 30) << "row " << y;
  }
  if (!c.mBottomUp) {
    for (int y = 0; y <= s; ++y) {
      EXPECT_EQ(outline[size_t(y)].mLeft, cx) << "row " << y;
      EXPECT_EQ(outline[size_t(y)].mRight, cx) << "row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoRidges,
                         ::testing::Values(RidgeCase{false, 0, 9}, RidgeCase{false, 10, 9}, RidgeCase{true, 0, 10},
                                           RidgeCase{true, 10, 10}));

// A fixed pseudo-random score: the invariants of both modes hold whatever the scores are.
TEST(TraceOutline, InvariantsOnNoise) {
  const int W = 64, H = 48, cx = 30, s = 12;
  Image score = ScoreImage(W, H);
  uint32_t state = 12345;
  for (int y = 0; y < H; ++y) {
    int32_t* row = reinterpret_cast<int32_t*>(score.GetWritableRow(y));
    for (int x = 0; x < W; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = int32_t(state >> 24) - 100;
    }
  }
  for (int a : {0, 5, 14}) {
    for (int weight : {0, 20}) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "a " << a << " weight " << weight << " bottom-up " << bottomUp);
        const std::vector<OutlineRow> outline = Trace(score, cx, s, a, weight, bottomUp);
        int first = H;  // the first row with an outline
        for (int y = 0; y < H; ++y) {
          const OutlineRow r = outline[size_t(y)];
          if (r.mLeft == cx && r.mRight == cx) continue;
          if (first == H) first = y;
          EXPECT_LE(r.mLeft, cx - 1) << "row " << y;
          EXPECT_GE(r.mLeft, 0) << "row " << y;
          EXPECT_GE(r.mRight, bottomUp ? cx : cx + 1) << "row " << y;
          EXPECT_LT(r.mRight, W) << "row " << y;
          if (!bottomUp) {
            // The cone: a columns at the start, widening by 3 a row plus the 3 of the last step.
            const int d = y - 1 - s;
            EXPECT_GE(r.mLeft, cx - a - 3 * d - 3) << "row " << y;
            EXPECT_LE(r.mRight, cx + a + 3 * d + 3) << "row " << y;
          }
          if (y + 1 < H) {
            EXPECT_LE(std::abs(outline[size_t(y + 1)].mLeft - r.mLeft), 4) << "row " << y;
            EXPECT_LE(std::abs(outline[size_t(y + 1)].mRight - r.mRight), 4) << "row " << y;
          }
        }
        if (!bottomUp) {
          EXPECT_GT(first, s);
        }
        for (int y = first; y < H; ++y) EXPECT_FALSE(outline[size_t(y)].mLeft == cx && outline[size_t(y)].mRight == cx);
      }
    }
  }
}

// With equal path costs the bottom-up head row is the lowest candidate: 10 a row favours it. The
// candidates are rows s - a/3 + 1 .. s + a/3 - 1, so 7 .. 13 here.
TEST(TraceOutline, BottomUpHeadRowFavoursLowerRows) {
  const int cx = 20, s = 10, a = 12;
  const std::vector<OutlineRow> outline = Trace(ScoreImage(41, 30), cx, s, a, 0, true);
  for (int y = 0; y < 13; ++y) {
    EXPECT_EQ(outline[size_t(y)].mLeft, cx) << "row " << y;
    EXPECT_EQ(outline[size_t(y)].mRight, cx) << "row " << y;
  }
  // Straight down from the head row costs nothing: the outline stays at cx - 1 and cx.
  for (int y = 13; y < 30; ++y) {
    EXPECT_EQ(outline[size_t(y)].mLeft, cx - 1) << "row " << y;
    EXPECT_EQ(outline[size_t(y)].mRight, cx) << "row " << y;
  }
}

// The search cannot place a left outline: with no column left of the centre in bottom-up mode, or
// with no positive path to the bottom row in top-down mode, the left side stays at the centre
// column on every row while the right side is still traced.
TEST(TraceOutline, LeftSideWithoutPathStaysAtTheCentre) {
  {
    Image score = ScoreImage(24, 20);
    SetColumn(score, 6, 100);
    const std::vector<OutlineRow> outline = Trace(score, 0, 5, 9, 0, true);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(outline[size_t(y)].mLeft, 0) << "row " << y;
    EXPECT_EQ(outline[19].mRight, 6);
  }
  {
    Image score = ScoreImage(41, 30);
    for (int x = 0; x < 20; ++x) SetColumn(score, x, -10000000);
    SetColumn(score, 30, 100);
    const std::vector<OutlineRow> outline = Trace(score, 20, 4, 12, 0, false);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(outline[size_t(y)].mLeft, 20) << "row " << y;
    for (int y = 5; y < 30; ++y) EXPECT_EQ(outline[size_t(y)].mRight, 30) << "row " << y;
  }
}

// Bottom-up with a position weight: steps into the rows down to s + 3 are free, further down each
// column of a step costs the weight. The right ridge sits at column 33 below row 19 (300 a row), at
// 30 in rows 8 .. 19 and at 27 above. Going up, the outline cannot afford to leave 33 for the weaker
// ridge at 30 in the penalised rows; where steps are free it joins that ridge and then the top one.
// (The rows where it jumps cross columns without score, so their columns may tie.)
TEST(TraceOutline, BottomUpStepPenaltyOnlyBelowTheHead) {
  const int cx = 20, s = 6, a = 12;
  Image score = ScoreImage(41, 30);
  for (int y = 0; y < 30; ++y) {
    int32_t* row = reinterpret_cast<int32_t*>(score.GetWritableRow(y));
    if (y < 8) row[27] = 100;
    if (y >= 8 && y < 20) row[30] = 100;
    if (y >= 20) row[33] = 300;
  }
  const std::vector<OutlineRow> outline = Trace(score, cx, s, a, 10000, true);
  EXPECT_EQ(outline[6].mRight, 27);
  EXPECT_EQ(outline[8].mRight, 30);
  for (int y = s + 4; y < 30; ++y) EXPECT_EQ(outline[size_t(y)].mRight, 33) << "row " << y;
}

}  // namespace
}  // namespace vek::gfx
