// The connectivity step on small hand-made label images: which piece keeps a label, where the
// others go, and the modes that let big pieces keep theirs.
#include "unit_webcam_service/playtime/matte/segments/SuperpixelConnectivity.h"

#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"

#include <gtest/gtest.h>

namespace vek::gfx {
namespace {

using superpixeltest::Colour;
using superpixeltest::MakeLabels;
using superpixeltest::ReadLabels;
using Rows = std::vector<std::vector<int>>;

// Runs the step over a picture whose colour is given per label (or per pixel when inColour says so).
Rows Enforce(const Rows& inLabels, int inMode, int inBig, const std::function<Colour(int, int, int)>& inColour) {
  Image labels = MakeLabels(inLabels);
  const Image image = superpixeltest::MakeRGB(int(labels.GetWidth()), int(labels.GetHeight()), [&](int x, int y) {
    return inColour(x, y, inLabels[size_t(y)][size_t(x)]);
  });
  Image pieces;
  EXPECT_TRUE(enforceConnection(labels, 8, inMode, inBig, ImageView<vekBGR>(image), pieces));
  EXPECT_EQ(pieces.GetFormat(), PixelFormat_Int32);
  return ReadLabels(labels);
}

Colour Grey(int, int, int) { return Colour{100, 100, 100}; }

// A piece of label 0 at (3, 2), cut off from the big piece above, between label 1 (colour 100) on
// its left and below and label 2 (colour 200) above and on its right: it joins the closer colour.
TEST(SuperpixelConnectivity, ASmallPieceJoinsTheNeighbourOfClosestColour) {
  const Rows labels = {
      {0, 0, 0, 0, 0, 0},
      {1, 1, 0, 2, 2, 2},
      {1, 1, 1, 0, 2, 2},
      {1, 1, 1, 1, 2, 2},
  };
  for (const int own : {190, 110}) {
    const Rows result = Enforce(labels, Connectivity_4, 0, [&](int x, int y, int label) {
      const uint8_t v = x == 3 && y == 2 ? uint8_t(own) : label == 1 ? 100 : label == 2 ? 200 : 0;
      return Colour{v, v, v};
    });
    Rows expected = labels;
    expected[2][3] = own == 190 ? 2 : 1;
    EXPECT_EQ(result, expected) << own;
  }
}

// Two pieces of label 0 with 2 pixels each: the first to reach 2 in the scan keeps the label.
TEST(SuperpixelConnectivity, OfEqualPiecesTheFirstScannedKeepsTheLabel) {
  const Rows result = Enforce({{0, 0, 1, 0, 0}, {1, 1, 1, 1, 1}}, Connectivity_4, 0, Grey);
  EXPECT_EQ(result, (Rows{{0, 0, 1, 1, 1}, {1, 1, 1, 1, 1}}));
}

// Diagonal neighbours are one piece with 8-connectivity. With 4-connectivity the second row's
// pieces are orphans: (0, 1) joins label 0 above it, and (1, 1) then meets that labelled orphan on
// its left before label 1 above (equal colours: the first met wins).
TEST(SuperpixelConnectivity, DiagonalsJoinOnlyWithEightNeighbours) {
  const Rows labels = {{0, 1}, {1, 0}};
  EXPECT_EQ(Enforce(labels, Connectivity_8, 0, Grey), labels);
  EXPECT_EQ(Enforce(labels, Connectivity_4, 0, Grey), (Rows{{0, 1}, {0, 0}}));
}

// An orphan of label 2 in the corner meets only an orphan of label 0, which is smaller and so
// handled after it: the first pass labels the label-0 orphan (it joins label 3), the second pass
// the corner.
TEST(SuperpixelConnectivity, OrphansBehindOrphansAreLabelledInALaterPass) {
  const Rows labels = {
      {3, 3, 3, 3, 0, 2, 2, 2},
      {3, 3, 3, 3, 0, 2, 2, 2},
      {3, 3, 3, 3, 0, 2, 2, 2},
      {3, 3, 3, 3, 0, 0, 0, 0},
      {3, 3, 3, 3, 3, 3, 3, 3},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 2, 2, 2, 2},
      {2, 2, 2, 2, 2, 2, 2, 2},
  };
  Rows expected = labels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 4; x < 8; ++x) expected[size_t(y)][size_t(x)] = 3;
  }
  EXPECT_EQ(Enforce(labels, Connectivity_4, 0, Grey), expected);
}

// Label 0 in two pieces of 4 and 5 pixels: the smaller joins label 1, unless it exceeds the big
// size of an "or big" mode.
TEST(SuperpixelConnectivity, BigPiecesKeepTheirLabelInTheOrBigModes) {
  const Rows labels = {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}};
  const Rows joined = {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}};
  const struct {
    int mMode;
    int mBig;
    const Rows& mExpected;
  } cases[] = {
      {Connectivity_4, 3, joined},       {Connectivity_8, 3, joined},       {Connectivity_4OrBig, 3, labels},
      {Connectivity_8OrBig, 3, labels},  {Connectivity_4OrBig, 4, joined},  {Connectivity_8OrBig, 100, joined},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Enforce(labels, c.mMode, c.mBig, Grey), c.mExpected) << c.mMode << " " << c.mBig;
  }
}

TEST(SuperpixelConnectivity, RefusesWithoutChangingTheLabels) {
  const Rows labels = {{0, 1, 0}};
  const Image image = superpixeltest::MakeRGB(3, 1, [](int, int) { return Colour{1, 2, 3}; });
  const Image narrow = superpixeltest::MakeRGB(2, 1, [](int, int) { return Colour{1, 2, 3}; });
  Image pieces;
  for (int mode : {0, 5, -1}) {
    Image l = MakeLabels(labels);
    EXPECT_FALSE(enforceConnection(l, 2, mode, 0, ImageView<vekBGR>(image), pieces)) << mode;
    EXPECT_EQ(ReadLabels(l), labels);
  }
  Image l = MakeLabels(labels);
  EXPECT_FALSE(enforceConnection(l, 2, Connectivity_4, 0, ImageView<vekBGR>(narrow), pieces));
  EXPECT_EQ(ReadLabels(l), labels);
}

}  // namespace
}  // namespace vek::gfx
