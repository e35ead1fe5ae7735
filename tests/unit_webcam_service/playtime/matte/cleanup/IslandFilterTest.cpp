#include "unit_webcam_service/playtime/matte/cleanup/IslandFilterImpl.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

// '.' 0, 'o' 60 (soft background), 's' 200 (soft person), '#' 255; in a guide 'G' is 255.
uint8_t ValueOf(char inChar) {
  switch (inChar) {
    case '#':
    case 'G': return 255;
    case 's': return 200;
    case 'o': return 60;
    default: return 0;
  }
}

Image FromArt(const std::vector<std::string>& inRows) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), PixelFormat_UInt8);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x) image.GetWritableRow(int(y))[x] = ValueOf(inRows[y][x]);
  return image;
}

std::vector<std::string> ToArt(const Image& inImage) {
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    std::string row;
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x) {
      const uint8_t v = inImage.GetRow(int(y))[x];
      row += v == 255 ? '#' : v == 200 ? 's' : v == 60 ? 'o' : v == 0 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Filter(const std::vector<std::string>& inMatte, const std::vector<std::string>* inGuide) {
  Image matte = FromArt(inMatte);
  const Image guide = inGuide ? FromArt(*inGuide) : Image();
  EXPECT_TRUE(RunIslandFilter(ImageView<vekA>::Writable(matte), inGuide ? &guide : nullptr));
  return ToArt(matte);
}

// A square spiral from the centre of a 31 x 31 square, drawn until it would leave the square, at
// the top of an image inHeight rows tall; with inToBottom a line runs from its end to the last row.
Image Spiral(uint32_t inHeight, bool inToBottom) {
  Image matte = mattetest::Filled(31, inHeight, 0);
  int x = 15, y = 15, dir = 0, length = 1;
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  matte.GetWritableRow(y)[x] = 255;
  for (bool inside = true; inside; ++dir) {
    for (int step = 0; step < 2 * length && inside; ++step) {
      if (x + dx[dir % 4] < 0 || x + dx[dir % 4] > 30 || y + dy[dir % 4] < 0 || y + dy[dir % 4] > 30) {
        inside = false;
        break;
      }
      x += dx[dir % 4], y += dy[dir % 4];
      matte.GetWritableRow(y)[x] = 255;
    }
    if (dir % 2 == 1) ++length;
  }
  if (inToBottom)
    for (int row = y; row < int(inHeight); ++row) matte.GetWritableRow(row)[x] = 255;
  return matte;
}

class IslandFilterTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

// 12 x 20: components under 240 / 58 = 4 pixels are small; rows 12 to 19 are the bottom rows.
const std::vector<std::string> kScene = {
    "............",  //
    ".###........",  // A: 9 pixels far from the bottom
    ".#s#....##..",  // D: 4 pixels far from the bottom
    ".###....##..",  //
    "............",  //
    "...o........",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "............",  //
    "....#####...",  // B: a ring reaching the bottom, around a hole of 6
    "....#...#...",  //
    "....#...#...",  //
    "....#####...",  //
    "....##s##..#",  // C: 2 pixels at the bottom
    "....#####..#",  //
    "....#####..o",  //
};

TEST_P(IslandFilterTest, WithoutGuideOnlyLargeComponentsReachingTheBottomSurvive) {
  const std::vector<std::string> expected = {
      "............", "............", "............", "............", "............",
      "...o........", "............", "............", "............", "............",
      "............", "............", "............", "....#####...", "....#...#...",
      "....#...#...", "....#####...", "....##s##...", "....#####...", "....#####..o",
  };
  EXPECT_EQ(Filter(kScene, nullptr), expected);
}

TEST_P(IslandFilterTest, GuideKeepsBackedIslandsAndFillsHalfCoveredHoles) {
  // A is wholly backed (kept with its soft value); D has 1 of 4 (erased); the hole has 3 of 6
  // (filled); the background around has a few (kept).
  const std::vector<std::string> guide = {
      "GG..........", ".GGG........", ".GGG....G...", ".GGG........", "............",
      "............", "............", "............", "............", "............",
      "............", "............", "............", "............", ".....GG.....",
      ".....G......", "............", "............", "............", "GG.........."};
  const std::vector<std::string> expected = {
      "............", ".###........", ".#s#........", ".###........", "............",
      "...o........", "............", "............", "............", "............",
      "............", "............", "............", "....#####...", "....#####...",
      "....#####...", "....#####...", "....##s##...", "....#####...", "....#####..o",
  };
  EXPECT_EQ(Filter(kScene, &guide), expected);
}

TEST_P(IslandFilterTest, ComponentsJoinedBelowAreOneComponent) {
  // Four teeth joined only in the last row: one component of 54 pixels that reaches the bottom.
  std::vector<std::string> comb(20, "............");
  for (int y = 8; y < 19; ++y)
    for (int x : {1, 4, 7, 10}) comb[size_t(y)][size_t(x)] = '#';
  comb[19] = ".##########.";
  EXPECT_EQ(Filter(comb, nullptr), comb);

  // The same for a spiral joined to the last row by a line; without that line it is erased whole.
  Image spiral = Spiral(40, true);
  const Image before = mattetest::Copy(spiral);
  EXPECT_TRUE(RunIslandFilter(ImageView<vekA>::Writable(spiral), nullptr));
  EXPECT_TRUE(mattetest::SameBytes(spiral, before));
  Image floating = Spiral(40, false);
  EXPECT_TRUE(RunIslandFilter(ImageView<vekA>::Writable(floating), nullptr));
  EXPECT_TRUE(mattetest::SameBytes(floating, mattetest::Filled(31, 40, 0)));
}

TEST_P(IslandFilterTest, EveryRowIsABottomRowOfAShortMatte) {
  // 40 x 5: under 200 / 58 = 3 pixels is small. Three pixels in the top row survive, two do not.
  const std::vector<std::string> matte = {
      ".###.........................##.........", "........................................",
      "........................................", "........................................",
      "........................................"};
  std::vector<std::string> expected = matte;
  expected[0] = ".###....................................";
  EXPECT_EQ(Filter(matte, nullptr), expected);
}

TEST_P(IslandFilterTest, AllBackgroundIsFilledOnlyWhenTheGuideCoversHalf) {
  const std::vector<std::string> empty(6, "..o...");
  EXPECT_EQ(Filter(empty, nullptr), empty);
  const std::vector<std::string> halfGuide = {"GGGGGG", "GGGGGG", "GGGGGG", "......", "......", "......"};
  EXPECT_EQ(Filter(empty, &halfGuide), std::vector<std::string>(6, "######"));
}

TEST_P(IslandFilterTest, EmptyViewsAndUnfitGuidesChangeNothing) {
  EXPECT_TRUE(RunIslandFilter(ImageView<vekA>(), nullptr));
  Image matte = FromArt(kScene);
  const Image before = mattetest::Copy(matte);
  const Image narrow = mattetest::Filled(11, 20, 255), shortGuide = mattetest::Filled(12, 19, 255);
  const Image wideGuide(12, 20, PixelFormat_GreyAlpah8);
  for (const Image* guide : {&narrow, &shortGuide, &wideGuide}) {
    EXPECT_FALSE(RunIslandFilter(ImageView<vekA>::Writable(matte), guide));
    EXPECT_TRUE(mattetest::SameBytes(matte, before));
  }
}

// The rules worked out here by flooding each 4-connected component of the two classes (above 114
// person): a person component with less than half of it under the guide goes when it is smaller
// than width x height / 58 or misses the last 8 rows, a background one at least half under the
// guide becomes person.
Image ReferenceFilter(const Image& inMatte, const Image* inGuide) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  Image out = mattetest::Copy(inMatte);
  auto person = [&](int x, int y) { return inMatte.GetRow(y)[x] > 114; };
  std::vector<int> component(size_t(w) * size_t(h), -1);
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) {
      if (component[size_t(sy) * size_t(w) + size_t(sx)] >= 0) continue;
      std::vector<std::pair<int, int>> pixels{{sx, sy}};
      component[size_t(sy) * size_t(w) + size_t(sx)] = 1;
      int64_t guided = 0;
      bool bottom = false;
      for (size_t i = 0; i < pixels.size(); ++i) {
        const auto [x, y] = pixels[i];
        guided += inGuide && inGuide->GetRow(y)[x] == 255;
        bottom = bottom || y >= h - 8;
        for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || person(nx, ny) != person(sx, sy)) continue;
          int& seen = component[size_t(ny) * size_t(w) + size_t(nx)];
          if (seen < 0) {
            seen = 1;
            pixels.push_back({nx, ny});
          }
        }
      }
      const int64_t count = int64_t(pixels.size());
      int value = -1;
      if (person(sx, sy) && 2 * guided < count && (count < int64_t(w) * h / 58 || !bottom)) value = 0;
      if (!person(sx, sy) && 2 * guided >= count) value = 255;
      if (value >= 0)
        for (const auto& [x, y] : pixels) out.GetWritableRow(y)[x] = uint8_t(value);
    }
  return out;
}

// Random odd-sized mattes of cells and specks of every class boundary value, one after another
// through the same filter (larger, then smaller): every pixel as the rules say.
TEST_P(IslandFilterTest, RandomMattesFollowTheRules) {
  mattetest::Lcg random(17);
  const uint8_t values[] = {0, 60, 114, 115, 200, 255};
  for (const auto& [w, h, guided] : {std::tuple{97, 61, true}, std::tuple{67, 41, false}, std::tuple{33, 9, true}}) {
    Image matte = mattetest::Filled(uint32_t(w), uint32_t(h), 0), guide = mattetest::Filled(uint32_t(w), uint32_t(h), 0);
    const int cw = 2 + random.Below(6), ch = 2 + random.Below(5);
    std::vector<uint8_t> cells(size_t((w / cw + 1) * (h / ch + 1)));
    for (uint8_t& cell : cells) cell = values[random.Below(6)];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t speck = values[random.Below(6)];
        matte.GetWritableRow(y)[x] = random.Below(20) == 0 ? speck : cells[size_t((y / ch) * (w / cw + 1) + x / cw)];
        guide.GetWritableRow(y)[x] = random.Below(3) == 0 ? 255 : uint8_t(random.Below(255));
      }
    const Image expected = ReferenceFilter(matte, guided ? &guide : nullptr);
    ASSERT_TRUE(RunIslandFilter(ImageView<vekA>::Writable(matte), guided ? &guide : nullptr));
    EXPECT_TRUE(mattetest::SameBytes(matte, expected)) << w << " x " << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, IslandFilterTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
