// The torso-from-face object: its options, the point discs, the ellipse routines and the embedded
// masks.
#include "unit_webcam_service/playtime/torso/templates/TorsoEllipses.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoMasks.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using lumora::PlayTimeRect;

Variant Custom(std::initializer_list<std::pair<const char*, Variant>> inEntries) {
  Variant custom(Variant::kStringMap);
  for (const auto& [key, value] : inEntries) custom[key] = value;
  return custom;
}

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth));
  return image;
}

int At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

TEST(TorsoFromFace, ReadsItsOptions) {
  std::unique_ptr<TorsoFromFace> model(CreateTorsoFromFace());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->mTemplateKind, 0);
  EXPECT_TRUE(model->mTensorLibrary.empty());
  EXPECT_TRUE(model->mPoints.empty());

  model->SetOptions(Variant());
  EXPECT_EQ(model->mTensorLibrary, "LumoraAiTf");
  EXPECT_EQ(model->mTensorModel, "BGRDat.au");
  EXPECT_EQ(model->mTemplateKind, 0);
  EXPECT_EQ(model->mCameraHeight, 0.0f);

  const struct {
    const char* text;
    int kind;
  } kinds[] = {{"Off", 0}, {"Big Rect", 1}, {"Face Data", 2}, {"VQ32", 3}, {"VQ256", 4}, {"EnT", 5}, {"LEnT", 6},
               {"Lave", 7},  {"Bonsai", 8},   {"Tensor", 9},    {"tensor", 0}, {"Tensor ", 0}};
  for (const auto& k : kinds) {
    model->SetOptions(Custom({{"templateOverride", Variant(std::string(k.text))}}));
    EXPECT_EQ(model->mTemplateKind, k.kind) << k.text;
  }

  Variant points(Variant::kArray);
  points[0]["x"] = 0.25;
  points[0]["y"] = 0.5;
  points[0]["val"] = 200;
  points[1]["x"] = 0.75;
  model->SetOptions(Custom({{"tensorDll", Variant(std::string("OtherTf"))},
                            {"tensorData", Variant(std::string("Other.au"))},
                            {"templateFilter", Variant(std::string("organic segs"))},
                            {"templateHighHair", Variant(true)},
                            {"templateHeadphones", Variant(1)},
                            {"templateCameraHeight", Variant(75)},
                            {"points", points}}));
  EXPECT_EQ(model->mTensorLibrary, "OtherTf");
  EXPECT_EQ(model->mTensorModel, "Other.au");
  EXPECT_EQ(model->mFilterMode, 5);
  EXPECT_TRUE(model->mHighHair);
  EXPECT_FALSE(model->mClearNeck);
  EXPECT_FALSE(model->mThinFace);
  EXPECT_TRUE(model->mHeadphones);
  EXPECT_EQ(model->mCameraHeight, 0.5f);
  ASSERT_EQ(model->mPoints.size(), 2u);
  EXPECT_EQ(model->mPoints[0].mX, 0.25);
  EXPECT_EQ(model->mPoints[0].mY, 0.5);
  EXPECT_EQ(model->mPoints[0].mValue, 200);
  EXPECT_EQ(model->mPoints[1].mX, 0.75);
  EXPECT_EQ(model->mPoints[1].mY, 0.0);
  EXPECT_EQ(model->mPoints[1].mValue, 0);

  // Every call replaces every option.
  model->SetOptions(Custom({{"templateCameraHeight", Variant(0)}}));
  EXPECT_EQ(model->mCameraHeight, -1.0f);
  EXPECT_FALSE(model->mHighHair);
  EXPECT_TRUE(model->mPoints.empty());
  EXPECT_EQ(model->mFilterMode, 0);
  // Without a valid model there is no landmark outline or face box.
  std::vector<OutlineLine> lines;
  FaceGeometry geometry;
  EXPECT_FALSE(model->GetLandmarkOutline(lines, false));
  EXPECT_FALSE(model->GetLandmarkFaceBox(geometry));
}

TEST(TorsoFromFace, FilterModesFromText) {
  const struct {
    const char* text;
    int mode;
  } cases[] = {{"", 0},           {"segs", 1},         {"ultra", 2},        {"loopy", 3},   {"Segs", 0},
               {"organic", 4},    {"organic segs", 5}, {"organic_ultra", 6}, {"organicXloopy", 7},
               {"organicsegs", 4}, {"organic  segs", 4}, {"organic ", 4},     {"other", 0}};
  for (const auto& c : cases) EXPECT_EQ(TemplateFilterFromText(c.text), c.mode) << c.text;
}

TEST(TorsoFromFace, PointDiscsOfTheImagesRadius) {
  // 256 x 144: radius 1 + floor(0.02 x 192) = 4, nine rows of half-widths 0 2 3 3 4 3 3 2 0.
  const int halfWidths[9] = {0, 2, 3, 3, 4, 3, 3, 2, 0};
  TorsoFromFace model;
  model.mPoints = {{0.5, 0.5, 200}, {0.0, 0.0, 77}};
  Image image = Grey(256, 144, 0);
  model.DrawPointDiscs(image);
  EXPECT_EQ(model.mDiscHalfWidths, std::vector<int32_t>(std::begin(halfWidths), std::end(halfWidths)));
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 256; ++x) {
      int expected = 0;
      // Centre (128, 72): rows 68 to 76.
      if (y >= 68 && y <= 76 && std::abs(x - 128) <= halfWidths[y - 68]) expected = 200;
      // Centre (0, 0): only the lower right quarter, rows 0 to 4.
      if (y <= 4 && x <= halfWidths[y + 4]) expected = 77;
      ASSERT_EQ(At(image, x, y), expected) << x << ", " << y;
    }
  }
  // A later point overwrites an earlier one.
  model.mPoints = {{0.5, 0.5, 10}, {0.5, 0.5, 20}};
  model.DrawPointDiscs(image);
  EXPECT_EQ(At(image, 128, 72), 20);
}

// Edge spreading on a 24 x 40 grey scene with one seed of 0 in the mask (255 elsewhere): a run of
// more than 8 grey steps over 20 spreads the run's smallest mask value across it, growing by 1 per
// pixel of flat colour and stopping at a strong colour change; rows y = 1 to 29 make row runs,
// columns 1 to 22 column runs.
TEST(TorsoFromFace, EdgeDistancesSpreadFromLongStrongRuns) {
  constexpr int kW = 24, kH = 40;
  // Rows 15 and below 200 (or inStep) over 0: every column spreads from row 15 up and down.
  const auto fromRow15 = [](int, int inY) { return inY < 15 ? 14 - inY : inY - 15; };
  const struct {
    const char* name;
    std::function<int(int, int)> grey;
    int seedX, seedY;
    bool colour;
    std::function<int(int, int)> expected;
  } cases[] = {
      {"full-width edge", [](int, int y) { return y >= 15 ? 200 : 0; }, 5, 15, true, fromRow15},
      {"step of 21", [](int, int y) { return y >= 15 ? 21 : 0; }, 5, 15, true, fromRow15},
      {"step of 20", [](int, int y) { return y >= 15 ? 20 : 0; }, 5, 15, true,
       [](int x, int y) { return x == 5 && y == 15 ? 0 : 255; }},
      // Row runs of 9 spread; the column runs of 8 at its sides do not. Below the edge the walk
      // stops where the block ends (a colour step of 600).
      {"nine wide, eight tall", [](int x, int y) { return x >= 4 && x <= 12 && y >= 15 && y <= 22 ? 200 : 0; }, 5, 15,
       true,
       [](int x, int y) {
         if (x < 4 || x > 12 || y > 22) return 255;
         return y < 15 ? 14 - y : y - 15;
       }},
      {"eight by eight", [](int x, int y) { return x >= 4 && x <= 11 && y >= 15 && y <= 22 ? 200 : 0; }, 5, 15, true,
       [](int x, int y) { return x == 5 && y == 15 ? 0 : 255; }},
      // Row 30 is within the bottom ten rows, which make no row runs.
      {"bottom rows", [](int, int y) { return y >= 30 ? 200 : 0; }, 5, 30, true,
       [](int x, int y) { return x == 5 && y == 30 ? 0 : 255; }},
      {"vertical edge", [](int x, int) { return x >= 10 ? 200 : 0; }, 10, 5, true,
       [](int x, int) { return x < 10 ? 9 - x : x - 10; }},
      // Without colour only the first pixel of each walk takes the value.
      {"without colour", [](int, int y) { return y >= 15 ? 200 : 0; }, 5, 15, false,
       [](int, int y) { return y == 14 || y == 15 ? 0 : 255; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image frame(kW, kH, PixelFormat_RGB);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) std::memset(frame.GetWritableRow(y) + 3 * x, c.grey(x, y), 3);
    std::vector<uint8_t> mask(size_t(kW * kH), 255);
    mask[size_t(c.seedY * kW + c.seedX)] = 0;
    TorsoFromFace model;
    model.SpreadEdgeDistances(ImageView<vekBGR>(frame), mask.data(), c.colour);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(mask[size_t(y * kW + x)], c.expected(x, y)) << x << "," << y;
  }
  // No mask or no pixels: nothing happens.
  TorsoFromFace model;
  Image frame(kW, kH, PixelFormat_RGB);
  model.SpreadEdgeDistances(ImageView<vekBGR>(frame), nullptr, true);
  std::vector<uint8_t> mask(size_t(kW * kH), 7);
  model.SpreadEdgeDistances(ImageView<vekBGR>(), mask.data(), true);
  EXPECT_EQ(mask, std::vector<uint8_t>(size_t(kW * kH), 7));
}

TEST(TorsoFromFace, EllipsesCutHolesAndAddBlobsAroundTheFace) {
  // Face 40 x 40 at (100, 50): centre (120, 70), radii 20.
  const PlayTimeRect face{100, 50, 140, 90};
  Image hole = Grey(256, 160, 255);
  DrawEllipseDistance(hole, face, 0.0, 0.0, 1.0, 1.0, 1000.0);
  Image blob = Grey(256, 160, 0);
  DrawEllipseCore(blob, face, 0.0, 0.0, 1.0, 1.0, 1000.0);
  const struct {
    int x, y, distance;
  } cases[] = {
      {120, 70, 0},     // the centre
      {130, 70, 63},    // half a radius across: 0.25 x 255
      {120, 80, 63},    // half a radius down
      {139, 70, 230},   // 19 / 20 across: 0.9025 x 255
      {140, 70, 255},   // the rim's column is not drawn
      {114, 51, 253},   // (0.09 + 0.9025) x 255
      {120, 50, 255},   // the top row has no width
      {100, 50, 255},   // outside
      {150, 70, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(At(hole, c.x, c.y), c.distance) << c.x << ", " << c.y;
    EXPECT_EQ(At(blob, c.x, c.y), 255 - c.distance) << c.x << ", " << c.y;
  }
  // Existing values are only lowered by a hole and only raised by a blob.
  Image low = Grey(256, 160, 30);
  DrawEllipseDistance(low, face, 0.0, 0.0, 1.0, 1.0, 1000.0);
  EXPECT_EQ(At(low, 120, 70), 0);
  EXPECT_EQ(At(low, 130, 70), 30);
  // The row limit: no row at or below centre y + bottom x half height.
  Image cut = Grey(256, 160, 255);
  DrawEllipseDistance(cut, face, 0.0, 0.0, 1.0, 1.0, 0.0);
  EXPECT_EQ(At(cut, 120, 69), 0);
  EXPECT_EQ(At(cut, 120, 70), 255);
  // Offsets and scales in face half-sizes: centre (120 + 20, 70 - 40), radii 10 and 20.
  Image moved = Grey(256, 160, 255);
  DrawEllipseDistance(moved, face, 1.0, -2.0, 0.5, 1.0, 1000.0);
  EXPECT_EQ(At(moved, 140, 30), 0);
  EXPECT_EQ(At(moved, 145, 30), 63);
  EXPECT_EQ(At(moved, 120, 70), 255);
  // An ellipse partly off the image is clipped.
  Image corner = Grey(64, 64, 255);
  DrawEllipseDistance(corner, PlayTimeRect{-20, -20, 20, 20}, 0.0, 0.0, 1.0, 1.0, 1000.0);
  EXPECT_EQ(At(corner, 0, 0), 0);
  EXPECT_EQ(At(corner, 10, 0), 63);
}

TEST(TorsoMasks, HeadAndShouldersAroundTheFaceOfEachMask) {
  const struct {
    int kind, width, height, faceX, faceY, faceWidth;
  } cases[] = {
      {0, 256, 256, 128, 128, 64},
      {1, 256, 256, 128, 128, 64},
      {2, 160, 120, 80, 60, 40},
      {9, 256, 256, 128, 128, 64},
  };
  for (const auto& c : cases) {
    const Image& mask = GetTorsoMaskImage(c.kind);
    ASSERT_TRUE(mask.IsValid()) << c.kind;
    EXPECT_EQ(&GetTorsoMaskImage(c.kind), &mask) << "decoded once";
    EXPECT_EQ(mask.GetFormat(), PixelFormat_UInt8);
    ASSERT_EQ(int(mask.GetWidth()), c.width);
    ASSERT_EQ(int(mask.GetHeight()), c.height);
    // The face, the neck below it and the body at the bottom are person; the top corners and the
    // sides beside the head are background.
    EXPECT_EQ(At(mask, c.faceX, c.faceY), 255) << c.kind;
    EXPECT_EQ(At(mask, c.faceX, c.faceY + c.faceWidth), 255) << c.kind;
    EXPECT_EQ(At(mask, c.faceX, c.height - 1), 255) << c.kind;
    EXPECT_EQ(At(mask, 0, 0), 0) << c.kind;
    EXPECT_EQ(At(mask, c.width - 1, 0), 0) << c.kind;
    EXPECT_EQ(At(mask, c.faceX - c.faceWidth, c.faceY), 0) << c.kind;
    EXPECT_EQ(At(mask, c.faceX + c.faceWidth, c.faceY), 0) << c.kind;
  }
  // Mask 1 is another silhouette than mask 0; kinds 1 and 9 share it.
  EXPECT_NE(std::memcmp(GetTorsoMaskImage(0).GetPixels(), GetTorsoMaskImage(1).GetPixels(), 256 * 256), 0);
  EXPECT_EQ(GetTorsoMaskImage(9).GetPixels(), GetTorsoMaskImage(9).GetPixels());
  EXPECT_EQ(std::memcmp(GetTorsoMaskImage(9).GetPixels(), GetTorsoMaskImage(1).GetPixels(), 256 * 256), 0);
  EXPECT_FALSE(GetTorsoMaskImage(10).IsValid());
  EXPECT_FALSE(GetTorsoMaskImage(-1).IsValid());
}

}  // namespace
}  // namespace vek::gfx
