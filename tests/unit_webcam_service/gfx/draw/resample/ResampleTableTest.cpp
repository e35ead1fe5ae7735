#include "unit_webcam_service/gfx/draw/resample/ResampleTable.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

// twoTap, index0, index1, middleCount, weight0, weight1
using E = std::tuple<int, int, int, int, int, int>;

std::vector<E> Entries(const ResampleTable<int>& inTable) {
  std::vector<E> out;
  for (const auto& e : inTable.entries)
    out.emplace_back(e.twoTap, e.index0, e.index1, e.middleCount, e.weight0, e.weight1);
  return out;
}

TEST(ResampleTable, LinearExactEnlargementRepeatsTheLastIndex) {
  const ResampleTable<int> t(3, 6, ResampleKind_Linear);
  EXPECT_EQ(Entries(t), (std::vector<E>{{0, 0, 0, 0, 128, 128}, {1, 0, 1, 0, 128, 128}, {0, 1, 2, 0, 128, 128},
                                        {1, 1, 2, 0, 128, 128}, {0, 2, 2, 0, 128, 0}, {0, 2, 2, 0, 128, 0}}));
  EXPECT_EQ(t.mostlyAdjacent, 0);
  EXPECT_EQ(t.mostlyMiddle, 0);
  EXPECT_EQ(t.maxMiddleCount, 0);
  const ResampleTable<float> f(2, 4, ResampleKind_Linear);
  EXPECT_EQ(f.entries[1].weight0, 0.5);
  EXPECT_EQ(f.entries[3].weight0, 0.5);
  EXPECT_EQ(f.entries[3].weight1, 0.0);
}

TEST(ResampleTable, LinearPositionsAreAlignedOnIndexZero) {
  // Positions 0, 0.6, 1.2, 1.8, 2.4.
  const ResampleTable<int> t(3, 5, ResampleKind_Linear);
  EXPECT_EQ(Entries(t), (std::vector<E>{{1, 0, 1, 0, 256, 0}, {1, 0, 1, 0, 102, 154}, {1, 1, 2, 0, 205, 51},
                                        {1, 1, 2, 0, 51, 205}, {0, 2, 2, 0, 128, 128}}));
  EXPECT_EQ(t.mostlyAdjacent, 1);
  const ResampleTable<float> f(3, 5, ResampleKind_Linear);
  EXPECT_NEAR(f.entries[1].weight0, 0.4, 1e-12);
  EXPECT_EQ(f.entries[4].weight0, 0.5);
}

TEST(ResampleTable, NearestTakesPixelCentres) {
  EXPECT_EQ(Entries(ResampleTable<int>(4, 2, ResampleKind_Nearest)),
            (std::vector<E>{{0, 1, 1, 0, 128, 128}, {0, 3, 3, 0, 128, 128}}));
  EXPECT_EQ(Entries(ResampleTable<int>(3, 2, ResampleKind_Nearest)),
            (std::vector<E>{{0, 0, 0, 0, 128, 128}, {0, 2, 2, 0, 128, 128}}));
}

TEST(ResampleTable, AreaCoversIntervals) {
  const ResampleTable<int> half(4, 2, ResampleKind_Area);
  EXPECT_EQ(Entries(half), (std::vector<E>{{1, 0, 2, 1, 256, 0}, {1, 2, 3, 0, 128, 128}}));
  EXPECT_EQ(half.maxMiddleCount, 1);
  EXPECT_EQ(half.mostlyMiddle, 0);
  EXPECT_EQ(half.mostlyAdjacent, 0);

  EXPECT_EQ(Entries(ResampleTable<int>(3, 2, ResampleKind_Area)),
            (std::vector<E>{{1, 0, 1, 0, 171, 85}, {1, 1, 2, 0, 85, 171}}));

  const ResampleTable<int> third(10, 3, ResampleKind_Area);
  EXPECT_EQ(Entries(third), (std::vector<E>{{1, 0, 3, 2, 256, 85}, {1, 3, 6, 2, 171, 171}, {1, 6, 9, 2, 85, 256}}));
  EXPECT_EQ(third.mostlyMiddle, 1);
  EXPECT_EQ(third.maxMiddleCount, 2);

  // The float table keeps the single-precision coverages unscaled.
  const ResampleTable<float> f(3, 2, ResampleKind_Area);
  EXPECT_EQ(f.entries[0].weight0, double(1.0f / 1.5f));
  EXPECT_EQ(f.entries[0].weight1, double(0.5f / 1.5f));
}

TEST(ResampleTable, EqualSizesAndSingleSourcesCopyWhateverTheKind) {
  for (int kind : {1, 2, 4, 7}) {
    EXPECT_EQ(Entries(ResampleTable<int>(3, 3, kind)),
              (std::vector<E>{{0, 0, 0, 0, 128, 128}, {0, 1, 1, 0, 128, 128}, {0, 2, 2, 0, 128, 128}}));
    EXPECT_EQ(Entries(ResampleTable<int>(1, 2, kind)), (std::vector<E>{{0, 0, 0, 0, 128, 128}, {0, 0, 0, 0, 128, 128}}));
  }
  EXPECT_TRUE(ResampleTable<int>(0, 5, 2).entries.empty());
  EXPECT_TRUE(ResampleTable<int>(5, 0, 2).entries.empty());
  EXPECT_TRUE(ResampleTable<float>(-3, 5, 4).entries.empty());
}

// Every index inside the source, indices never decreasing, middle entries ending one past their
// middles, and single entries of mostly-adjacent tables reproducing their sample. Includes area
// enlargements of 10,000 and more, whose first index would otherwise reach the source size.
TEST(ResampleTable, InvariantsHoldForManySizes) {
  std::mt19937 random(5);
  std::vector<std::pair<int, int>> sizes = {{2, 30000}, {3, 40000}, {1920, 1280}, {1920, 960}, {1080, 720},
                                            {7, 16384}, {16384, 3}};
  for (int i = 0; i < 300; ++i) sizes.emplace_back(1 + int(random() % 200), 1 + int(random() % 200));
  for (const auto& [n, m] : sizes) {
    for (int kind : {1, 2, 4}) {
      const ResampleTable<int> t(n, m, kind);
      ASSERT_EQ(int(t.entries.size()), m);
      int previous = 0;
      for (const auto& e : t.entries) {
        SCOPED_TRACE(testing::Message() << n << " -> " << m << " kind " << kind);
        ASSERT_GE(e.index0, 0);
        ASSERT_LT(e.index0, n);
        ASSERT_GE(e.index1, e.index0);
        ASSERT_LT(e.index1, n);
        ASSERT_GE(e.index0, previous);
        previous = e.index0;
        if (e.middleCount > 0) { ASSERT_EQ(e.index1, e.index0 + e.middleCount + 1); }
        if (t.mostlyAdjacent && !e.twoTap) {
          ASSERT_EQ(e.index0, e.index1);
          ASSERT_EQ(e.weight0, e.weight1);
        }
        if (e.twoTap && e.middleCount == 0) { ASSERT_LE(e.weight0 + e.weight1, 257); }
      }
    }
  }
}

}  // namespace
}  // namespace vek::gfx
