#include "unit_webcam_service/playtime/matte/segments/NeighbourhoodOffsets.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

using Entry = std::tuple<int32_t, int32_t, int32_t>;

std::vector<Entry> Entries(const std::vector<NeighbourOffset>& inTable) {
  std::vector<Entry> entries;
  for (const NeighbourOffset& o : inTable) entries.emplace_back(o.mDx, o.mDy, o.mOffset);
  return entries;
}

// The k x k square row by row, with or without its centre.
std::vector<Entry> Square(int inSide, bool inCentre, int32_t inStride) {
  std::vector<Entry> entries;
  for (int dy = -inSide / 2; dy <= inSide / 2; ++dy) {
    for (int dx = -inSide / 2; dx <= inSide / 2; ++dx) {
      if (dx != 0 || dy != 0 || inCentre) entries.emplace_back(dx, dy, dy * inStride + dx);
    }
  }
  return entries;
}

TEST(NeighbourhoodOffsets, TheLengthChoosesTheShape) {
  const int32_t stride = 100;
  EXPECT_EQ(Square(3, false, stride).size(), 8u);
  const struct {
    size_t mCount;
    std::vector<Entry> mExpected;
  } cases[] = {
      {0, {}},
      {1, {{0, 0, 0}}},
      {4, {{0, -1, -100}, {-1, 0, -1}, {1, 0, 1}, {0, 1, 100}}},
      {8, {{-1, -1, -101}, {0, -1, -100}, {1, -1, -99}, {-1, 0, -1}, {1, 0, 1}, {-1, 1, 99}, {0, 1, 100}, {1, 1, 101}}},
      {9, Square(3, true, stride)},
      {24, Square(5, false, stride)},
      {25, Square(5, true, stride)},
      {48, Square(7, false, stride)},
      {49, Square(7, true, stride)},
  };
  for (const auto& c : cases) {
    std::vector<NeighbourOffset> table(c.mCount, NeighbourOffset{7, 7, 7});
    ASSERT_TRUE(BuildNeighbourhoodOffsets(stride, table)) << c.mCount;
    EXPECT_EQ(Entries(table), c.mExpected) << c.mCount;
  }
  // The centre is fifth of nine.
  std::vector<NeighbourOffset> nine(9);
  ASSERT_TRUE(BuildNeighbourhoodOffsets(640, nine));
  EXPECT_EQ(Entries(nine)[4], Entry(0, 0, 0));
  EXPECT_EQ(Entries(nine)[0], Entry(-1, -1, -641));
}

TEST(NeighbourhoodOffsets, LengthsWithoutAShapeLeaveTheTable) {
  for (size_t count : {2u, 3u, 5u, 10u, 15u, 16u, 35u, 36u, 50u}) {
    std::vector<NeighbourOffset> table(count, NeighbourOffset{7, 8, 9});
    EXPECT_FALSE(BuildNeighbourhoodOffsets(10, table)) << count;
    for (const NeighbourOffset& o : table) EXPECT_EQ(Entry(o.mDx, o.mDy, o.mOffset), Entry(7, 8, 9)) << count;
  }
}

TEST(NeighbourhoodOffsets, TheSquareFormTakesFullSquaresOnly) {
  for (size_t count : {1u, 9u, 25u}) {
    std::vector<NeighbourOffset> square(count), general(count);
    ASSERT_TRUE(BuildSquareOffsets(33, square)) << count;
    ASSERT_TRUE(BuildNeighbourhoodOffsets(33, general)) << count;
    EXPECT_EQ(Entries(square), Entries(general)) << count;
  }
  for (size_t count : {0u, 4u, 8u, 16u, 24u}) {
    std::vector<NeighbourOffset> table(count, NeighbourOffset{7, 8, 9});
    EXPECT_FALSE(BuildSquareOffsets(33, table)) << count;
    for (const NeighbourOffset& o : table) EXPECT_EQ(o.mDx, 7) << count;
  }
}

}  // namespace
}  // namespace vek::gfx
