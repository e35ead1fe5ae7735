// The per-axis tables of the resizers against values worked out by hand from the resizer rules:
// positions, truncated fractions, the coarse weights of code 8, the area spans and the nearest steps.
#include "unit_webcam_service/gfx/ip/ResizerTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vek::ip;

TEST(ResizerTables, LinearPositionsByCode) {
  struct Case {
    int s, d, code;
    std::vector<LinearTap> expected;
  };
  const Case cases[] = {
      // 6 to 2: corner-aligned (codes 2 and 8) starts at 0, centre-aligned (3) at 1.0.
      {6, 2, 2, {{0, 256, 1, 0}, {3, 256, 4, 0}}},
      {6, 2, 8, {{0, 256, 1, 0}, {3, 256, 4, 0}}},
      {6, 2, 3, {{1, 256, 2, 0}, {4, 256, 5, 0}}},
      // 5 to 4: positions 0, 1.25, 2.5, 3.75; the last pixel has no right neighbour.
      {5, 4, 2, {{0, 256, 1, 0}, {1, 192, 2, 64}, {2, 128, 3, 128}, {3, 64, 4, 192}}},
      // Code 8: positions 0.125, 1.375, 2.625, 3.875; fractions 32, 96, 160, 224 keep bits 0xC0.
      {5, 4, 8, {{0, 256, 1, 0}, {1, 192, 2, 64}, {2, 128, 3, 128}, {3, 64, 4, 192}}},
      // Centre-aligned 5 to 4: offset 0.125, so the same positions with untouched fractions.
      {5, 4, 3, {{0, 224, 1, 32}, {1, 160, 2, 96}, {2, 96, 3, 160}, {3, 32, 4, 224}}},
      // 640 to 300 centre-aligned: offset 640/600 - 0.5 = 0.5667, fraction 145.
      {640, 300, 1, {{0, 111, 1, 145}}},
      // Centre-aligned enlarging 2 to 4 starts at -0.25: held at the first pixel, not before it.
      {2, 4, 3, {{0, 256, 1, 0}, {0, 192, 1, 64}, {0, 64, 1, 192}, {1, 192, 1, 64}}},
  };
  for (const Case& c : cases) {
    const std::vector<LinearTap> table = BuildLinearTable(c.s, c.d, c.code);
    ASSERT_EQ(table.size(), size_t(c.d)) << c.s << " to " << c.d << " code " << c.code;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const LinearTap& t = table[i];
      const LinearTap& e = c.expected[i];
      EXPECT_EQ(t, e) << c.s << " to " << c.d << " code " << c.code << " entry " << i << ": {" << t.mFirst << ", "
                      << t.mFirstWeight << ", " << t.mSecond << ", " << t.mSecondWeight << "}";
    }
  }
}

TEST(ResizerTables, LinearPositionsPastTheLastPixelStayOnIt) {
  // One source pixel enlarged 16 times at offset 0.125: positions 14/16 + 0.125 = 1.0 and beyond
  // would index pixel 1.
  const std::vector<LinearTap> table = BuildLinearTable(1, 16, 8);
  ASSERT_EQ(table.size(), 16u);
  for (const LinearTap& tap : table) {
    EXPECT_EQ(tap.mFirst, 0);
    EXPECT_EQ(tap.mSecond, 0);
    EXPECT_EQ(tap.mFirstWeight + tap.mSecondWeight, 256);
  }
  EXPECT_EQ(table[13], (LinearTap {0, 64, 0, 192}));  // 0.9375: fraction 240 keeps 192
  EXPECT_EQ(table[14], (LinearTap {0, 256, 0, 0}));
  EXPECT_EQ(table[15], (LinearTap {0, 256, 0, 0}));
}

TEST(ResizerTables, Offsets) {
  EXPECT_EQ(ResizerOffset(6, 2, 0), 0.0);
  EXPECT_EQ(ResizerOffset(6, 2, 2), 0.0);
  EXPECT_EQ(ResizerOffset(6, 2, 8), 0.125);
  EXPECT_EQ(ResizerOffset(6, 2, 1), 1.0);
  EXPECT_EQ(ResizerOffset(6, 2, 3), 1.0);
  EXPECT_EQ(ResizerOffset(2, 4, 5), -0.25);
}

TEST(ResizerTables, CubicBasisAndTaps) {
  // (1-f)^3/6, the middle two, f^3/6, times 10922.6669921875 and truncated.
  EXPECT_EQ(CubicBasis(-1.0), 10922);
  EXPECT_EQ(CubicBasis(0.0), 43690);
  EXPECT_EQ(CubicBasis(1.0), 10922);
  EXPECT_EQ(CubicBasis(2.0), 0);
  EXPECT_EQ(CubicBasis(-1.5), 1365);
  EXPECT_EQ(CubicBasis(-0.5), 31402);
  EXPECT_EQ(CubicBasis(0.5), 31402);
  EXPECT_EQ(CubicBasis(1.5), 1365);
  EXPECT_EQ(CubicBasis(-2.5), 0);

  struct Case {
    int s, d, code;
    int index[2][4];
    int weight[2][4];
  };
  const Case cases[] = {
      // 4 to 2 corner-aligned: positions 0 and 2.
      {4, 2, 0, {{0, 0, 1, 2}, {1, 2, 3, 3}}, {{10922, 43690, 10922, 0}, {10922, 43690, 10922, 0}}},
      // Centre-aligned: positions 0.5 and 2.5.
      {4, 2, 1, {{0, 0, 1, 2}, {1, 2, 3, 3}}, {{1365, 31402, 31402, 1365}, {1365, 31402, 31402, 1365}}},
  };
  for (const Case& c : cases) {
    const std::vector<CubicTap> table = BuildCubicTable(c.s, c.d, c.code);
    ASSERT_EQ(table.size(), 2u);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(table[size_t(i)].mIndex[k], c.index[i][k]) << "code " << c.code << " entry " << i << " tap " << k;
        EXPECT_EQ(table[size_t(i)].mWeight[k], c.weight[i][k]) << "code " << c.code << " entry " << i << " tap " << k;
      }
  }
  // Every position's weights sum to just under 65536, never over it.
  for (const CubicTap& tap : BuildCubicTable(97, 31, 1)) {
    const int sum = tap.mWeight[0] + tap.mWeight[1] + tap.mWeight[2] + tap.mWeight[3];
    EXPECT_LE(sum, 65536);
    EXPECT_GE(sum, 65530);
  }
}

TEST(ResizerTables, PixelWeightedSpans) {
  struct Case {
    int s, d;
    std::vector<AreaSpan> expected;
  };
  const Case cases[] = {
      {4, 3, {{0, 1, 192, 64}, {1, 2, 128, 128}, {2, 3, 64, 192}}},
      {10, 3, {{0, 3, 256, 85}, {3, 6, 170, 170}, {6, 9, 85, 256}}},
      {4, 2, {{0, 2, 256, 0}, {2, 3, 128, 128}}},
      {1, 3, {{0, 0, 128, 128}, {0, 0, 128, 128}, {0, 0, 128, 128}}},
      {3, 3, {{0, 0, 128, 128}, {1, 1, 128, 128}, {2, 2, 128, 128}}},
      // Enlarging 2 to 4: [0, 0.5) inside pixel 0; [0.5, 1) reaches pixel 1 by nothing.
      {2, 4, {{0, 0, 128, 128}, {0, 1, 256, 0}, {1, 1, 128, 128}, {1, 1, 128, 128}}},
  };
  for (const Case& c : cases) {
    const std::vector<AreaSpan> table = BuildPixelWeightedTable(c.s, c.d);
    ASSERT_EQ(table.size(), c.expected.size()) << c.s << " to " << c.d;
    for (size_t i = 0; i < table.size(); ++i) {
      const AreaSpan& t = table[i];
      EXPECT_EQ(t, c.expected[i]) << c.s << " to " << c.d << " entry " << i << ": {" << t.mFirst << ", " << t.mLast << ", "
                                  << t.mFirstWeight << ", " << t.mLastWeight << "}";
    }
  }
}

TEST(ResizerTables, NearestSteps) {
  struct Case {
    int s, d;
    bool withStart;
    int step, start;
  };
  const Case cases[] = {
      {960, 320, true, 3, 1}, {640, 320, true, 2, 0}, {960, 320, false, 3, 0},
      // Enlarging and a single output sample from the corner.
      {100, 200, true, 0, 0}, {100, 1, true, 0, 0},
      // 1000 to 100: step 10, start 4 fits (99 x 10 + 4 < 1000).
      {1000, 100, true, 10, 4},
      // 11 to 3: step 5, start 2 would reach 12: no start.
      {11, 3, true, 5, 0},
  };
  for (const Case& c : cases) {
    const NearestSteps steps = NearestPixelSteps(c.s, c.d, c.withStart);
    EXPECT_EQ(steps.mStep, c.step) << c.s << " to " << c.d;
    EXPECT_EQ(steps.mStart, c.start) << c.s << " to " << c.d;
  }
}

TEST(ResizerTables, NoTableForEmptySides) {
  EXPECT_TRUE(BuildLinearTable(0, 4, 2).empty());
  EXPECT_TRUE(BuildCubicTable(4, 0, 1).empty());
  EXPECT_TRUE(BuildPixelWeightedTable(-3, 2).empty());
}

}  // namespace
