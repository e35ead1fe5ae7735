// The fitted torso read back: trimaps and masks of hand-made shapes against the shapes grown by
// hand, the cell-refined trimap and the log-odds picture against their formulas, the superpixel
// torso mask, the rectangles, the cell picture and the debug lines.
#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kSize = 40;

Variant Settings(const std::vector<std::pair<std::string, Variant>>& inPairs) {
  Variant map;
  map["none"] = 0;
  for (const auto& [key, value] : inPairs) map[key] = value;
  return map;
}

// Face centre (20, 15), 10 x 12: a quarter face is 2.5 wide and 3 high.
TorsoFace Face() { return testing::MakeTorsoFace(20, 15, 10, 12); }

TorsoShape HandShape() {
  TorsoShape s;
  s.mHeadX = s.mNeckX = 20;
  s.mHeadY = 15;
  s.mHeadHalfWidth = 5;
  s.mHeadHalfHeight = 6;
  s.mSkullRadius = 5;
  s.mSkullAspect = 1;
  s.mSkullDy = -3;
  s.mNeckHalfWidth = 2;
  s.mLeftShoulderTop = s.mRightShoulderTop = 9;
  s.mLeftShoulderCorner = s.mRightShoulderCorner = 12;
  s.mLeftShoulderWidth = s.mRightShoulderWidth = 12;
  return s;
}

template <class M>
void SetShape(TorsoImpl<M>& ioTorso, const typename M::Shape& inShape) {
  ioTorso.mWidth = ioTorso.mHeight = kSize;
  ioTorso.mModeller.SetUp(Face(), kSize, kSize, false);
  ioTorso.mBestModel = ioTorso.mPreviousModel = inShape;
}

// The picture a list of (shape, value) layers paints, drawn from the family's own rows.
template <class M>
std::vector<uint8_t> Painted(const M& inModeller, const std::vector<std::pair<typename M::Shape, uint8_t>>& inLayers) {
  std::vector<uint8_t> pixels(kSize * kSize, 0);
  for (const auto& [shape, value] : inLayers) {
    SpanList spans;
    inModeller.BuildSpans(shape, kSize, kSize, spans);
    for (int y = 0; y < kSize; ++y)
      for (int x = std::max(spans[size_t(y)].mLeft, 0); x < std::min(spans[size_t(y)].mRight, kSize); ++x)
        pixels[size_t(y * kSize + x)] = value;
  }
  return pixels;
}

std::vector<uint8_t> Pixels(const Image& inImage) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    pixels.insert(pixels.end(), inImage.GetRow(y), inImage.GetRow(y) + inImage.GetWidth());
  return pixels;
}

// The torso primitives grown by e (shrunk when negative): head, skull and neck scale by 1 + e, the
// shoulders rise by e x fh / 16 and widen by e x fw / 4.
TorsoShape GrownByHand(double inE) {
  TorsoShape s = HandShape();
  const double g = 1 + inE;
  s.mHeadHalfWidth *= g;
  s.mHeadHalfHeight *= g;
  s.mSkullRadius *= g;
  s.mNeckHalfWidth *= g;
  for (double* top : {&s.mLeftShoulderTop, &s.mRightShoulderTop, &s.mLeftShoulderCorner, &s.mRightShoulderCorner})
    *top -= inE * 12.0 / 16;
  s.mLeftShoulderWidth += inE * 2.5;
  s.mRightShoulderWidth += inE * 2.5;
  return s;
}

TEST(TorsoOutputsTest, TrimapsAndShapeMaskOfTorsoShapeMatchTheShapesGrownByHand) {
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"triMapExpand", 25}, {"triMapShrink", 50}}));
  SetShape(torso, HandShape());
  const TorsoModeller& m = torso.mModeller;
  const TorsoShape grown = GrownByHand(0.25), shrunk = GrownByHand(-0.5);
  TorsoShape widened = HandShape();
  widened.mHeadHalfWidth *= 1.3;
  widened.mHeadHalfHeight *= 1.3;
  widened.mLeftShoulderWidth += 2.5;
  widened.mRightShoulderWidth += 2.5;

  Image image;
  torso.GetTrimap(image);
  ASSERT_EQ(image.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(Pixels(image), Painted(m, {{grown, 128}, {shrunk, 255}}));
  torso.GetTrimap4(image);
  EXPECT_EQ(Pixels(image), Painted(m, {{grown, 64}, {HandShape(), 192}, {shrunk, 255}}));
  torso.GetShapeMask(image);
  EXPECT_EQ(Pixels(image), Painted(m, {{widened, 128}, {HandShape(), 255}}));
  torso.GetTorsoMask(image);
  EXPECT_EQ(Pixels(image), Painted(m, {{HandShape(), 255}}));
  // The grown shape really is larger, so the bands are not empty.
  const auto trimap4 = Painted(m, {{grown, 64}, {HandShape(), 192}, {shrunk, 255}});
  for (const uint8_t value : {0, 64, 192, 255})
    EXPECT_NE(std::count(trimap4.begin(), trimap4.end(), value), 0) << int(value);
}

TEST(TorsoOutputsTest, PointShapeGrowsItsHeadPointsAwayFromTheFaceAndItsBodyPointsSideways) {
  TorsoImpl<PointModeller> torso;
  torso.Configure(Settings({{"triMapExpand", 25}, {"triMapShrink", 0}}));
  torso.mModeller.SetUp(Face(), kSize, kSize, false);
  PointShape shape;
  torso.mModeller.FreshShape(&shape);
  SetShape(torso, shape);
  PointShape grown = shape;
  for (TorsoPoint* p : {&grown.mTop, &grown.mUpperLeft, &grown.mUpperRight, &grown.mLeftSide, &grown.mRightSide}) {
    p->mX = float(p->mX + (p->mX - 20.0) * 0.25);
    p->mY = float(p->mY + (p->mY - 15.0) * 0.25);
  }
  for (TorsoPoint* p : {&grown.mLeftNeck, &grown.mRightNeck, &grown.mLeftShoulder, &grown.mRightShoulder,
                        &grown.mLeftBottom, &grown.mRightBottom})
    p->mX = float(p->mX + (p->mX - 20.0) * 0.25);
  Image image;
  torso.GetTrimap(image);
  EXPECT_EQ(Pixels(image), Painted(torso.mModeller, {{grown, 128}, {shape, 255}}));
}

TEST(TorsoOutputsTest, RelaxedShapeGrownContainsItAndShrunkLiesWithin) {
  for (const char* model : {"Relaxed", "Relaxed Shoulders"}) {
    TorsoImpl<RelaxedModeller> torso;
    torso.Configure(Settings({{"torsoModel", model}, {"torsoEarMode", "Any"}, {"torsoHairMode", "any"}}));
    torso.mModeller.SetUp(Face(), kSize, kSize, false);
    RelaxedShape shape;
    torso.mModeller.FreshShape(&shape);
    torso.mModeller.Clamp(shape, false);
    SetShape(torso, shape);
    Image grown(kSize, kSize, PixelFormat_UInt8), plain(kSize, kSize, PixelFormat_UInt8),
        shrunk(kSize, kSize, PixelFormat_UInt8);
    for (Image* image : {&grown, &plain, &shrunk}) image->Clear();
    torso.FillShapeSpans(grown, torso.GrowShape(shape, 0.3), 255);
    torso.FillShapeSpans(plain, shape, 255);
    torso.FillShapeSpans(shrunk, torso.GrowShape(shape, -0.3), 255);
    const auto g = Pixels(grown), p = Pixels(plain), s = Pixels(shrunk);
    int grownOnly = 0, plainOnly = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_TRUE(g[i] >= p[i] && p[i] >= s[i]) << model << " pixel " << i;
      grownOnly += g[i] > p[i];
      plainOnly += p[i] > s[i];
    }
    EXPECT_GT(grownOnly, 0) << model;
    EXPECT_GT(plainOnly, 0) << model;
  }
}

TEST(TorsoOutputsTest, ZeroMarginsGiveTheShapeAloneAndAnUnfittedModelGivesZeros) {
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"triMapExpand", 0}, {"triMapShrink", 0}}));
  Image image;
  torso.GetTrimap(image);
  EXPECT_EQ(image.GetWidth(), 32u);
  EXPECT_EQ(Pixels(image), std::vector<uint8_t>(32 * 32, 0));
  SetShape(torso, HandShape());
  const auto expected = Painted(torso.mModeller, {{HandShape(), 255}});
  torso.GetTrimap(image);
  EXPECT_EQ(Pixels(image), expected);
  torso.GetTrimap4(image);
  EXPECT_EQ(Pixels(image), expected);

  // The other families start from all-zero shapes as well.
  TorsoImpl<RelaxedModeller> relaxed;
  TorsoImpl<PointModeller> point;
  relaxed.Configure(Settings({}));
  point.Configure(Settings({}));
  for (Torso* t : {static_cast<Torso*>(&relaxed), static_cast<Torso*>(&point)}) {
    for (auto get : {&Torso::GetTrimap, &Torso::GetTrimap4, &Torso::GetShapeMask, &Torso::GetTorsoMask}) {
      (t->*get)(image);
      EXPECT_EQ(Pixels(image), std::vector<uint8_t>(32 * 32, 0));
    }
  }
}

// A 4 x 4 frame of colour cells; cell 7 lies beyond the published tables of four cells.
//   0 0 1 1
//   0 0 1 1
//   2 2 3 3
//   2 2 3 7
void SetCells(TorsoImpl<TorsoModeller>& ioTorso, std::initializer_list<int> inInside,
              std::initializer_list<int> inTotal) {
  constexpr uint16_t kCells[4][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {2, 2, 3, 3}, {2, 2, 3, 7}};
  ioTorso.mLabelImage = Image(4, 4, PixelFormat_UInt16);
  for (int y = 0; y < 4; ++y) std::memcpy(ioTorso.mLabelImage.GetWritableRow(y), kCells[y], sizeof kCells[y]);
  ioTorso.mLabelView = ImageView<uint16_t>::Writable(ioTorso.mLabelImage);
  ioTorso.mWidth = ioTorso.mHeight = 4;
  ioTorso.mPublishedInside.Resize(4);
  ioTorso.mPublishedTotal.Resize(4);
  std::copy(inInside.begin(), inInside.end(), ioTorso.mPublishedInside.mCounts);
  std::copy(inTotal.begin(), inTotal.end(), ioTorso.mPublishedTotal.mCounts);
}

Image Grey4x4(const uint8_t (&inPixels)[4][4]) {
  Image image(4, 4, PixelFormat_UInt8);
  for (int y = 0; y < 4; ++y) std::memcpy(image.GetWritableRow(y), inPixels[y], 4);
  return image;
}

TEST(TorsoOutputsTest, RefinedTrimapPullsUncertainPixelsTowardsTheCellsInsideShare) {
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({}));
  // Inside shares q: cell 0 3 of 4 -> 191, cell 1 none counted -> 0, cell 2 2 of 2 -> 255, cell 3 0 of 5.
  SetCells(torso, {3, 0, 2, 0}, {4, 0, 2, 5});
  Image image = Grey4x4({{0, 64, 192, 255}, {64, 192, 0, 255}, {64, 192, 1, 254}, {64, 192, 0, 64}});
  torso.BlendTrimapWithCells(image);
  // (v + q + 64) / 2, limited to 255; 0 and 255 stay; cell 7 has no entry and counts as q = 0.
  const std::vector<uint8_t> expected = {0,   159, 128, 255,  //
                                         159, 223, 0,   255,  //
                                         191, 255, 32,  159,  //
                                         191, 255, 0,   64};
  EXPECT_EQ(Pixels(image), expected);

  // Without published counts 64 stays 64 and 192 becomes 128.
  SetCells(torso, {0, 0, 0, 0}, {0, 0, 0, 0});
  image = Grey4x4({{64, 192, 64, 192}, {64, 192, 64, 192}, {64, 192, 64, 192}, {64, 192, 64, 192}});
  torso.BlendTrimapWithCells(image);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(std::vector<uint8_t>(image.GetRow(y), image.GetRow(y) + 4), (std::vector<uint8_t>{64, 128, 64, 128}));
}

TEST(TorsoOutputsTest, ProbabilityImageIsTheCellsLogOddsWithPriorAndTemplate) {
  TorsoImpl<TorsoModeller> torso;
  // Background cost 0.75: prior 0.25, bias ln 3.
  torso.Configure(Settings({{"torsoTemplateWeight", 0}}));
  // Cell 0 never outside, cell 1 never inside, cell 2 even, cell 3 one in three inside.
  SetCells(torso, {5, 0, 2, 1}, {5, 3, 4, 3});
  Image image;
  torso.GetProbabilityImage(image, false);
  EXPECT_EQ(Pixels(image), std::vector<uint8_t>(16, 0)) << "nothing before a fit";
  torso.mModelValid = true;
  torso.GetProbabilityImage(image, false);
  // 128 + 10 (L + ln 3): +1000 -> 255, -1000 -> 0, L 0 -> 138.99, L ln 0.5 -> 132.05; cell 7 outside.
  EXPECT_EQ(Pixels(image),
            (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 0, 0, 138, 138, 132, 132, 138, 138, 132, 0}));

  // A template of weight 0.5, shifted one column: pixel x reads the template cost of x + 1.
  torso.mTemplateWeight = 0.5;
  torso.mBestIndex = 0;
  torso.mTemplateShifts[0] = 1;
  torso.mTemplateRowSums = Image(5, 4, PixelFormat_Float32);
  for (int y = 0; y < 4; ++y) {
    const float sums[5] = {0, 1, 3, 5, 7};  // costs 1, 2, 2, 2
    std::memcpy(torso.mTemplateRowSums.GetWritableRow(y), sums, sizeof sums);
  }
  torso.GetProbabilityImage(image, false);
  // Cell 2 (L 0): t = 2 gives 128 + 10 (ln 3 + 0.5 (2 - ln 3)) = 143.49; the last column has no
  // template (t = 0): 133.49.
  EXPECT_EQ(image.GetRow(2)[0], 143);
  EXPECT_EQ(image.GetRow(2)[1], 143);
  EXPECT_EQ(image.GetRow(3)[0], 143);

  // The cached template asked for but missing: 128 plus the template term alone.
  torso.GetProbabilityImage(image, true);
  EXPECT_EQ(std::vector<uint8_t>(image.GetRow(0), image.GetRow(0) + 4), (std::vector<uint8_t>{130, 130, 130, 128}));
  // With a template, the template itself, its pixels shared.
  torso.mTemplateImage = Grey4x4({{1, 2, 3, 4}, {}, {}, {}});
  torso.GetProbabilityImage(image, true);
  EXPECT_EQ(image.GetPixels(), torso.mTemplateImage.GetPixels());
}

TEST(TorsoOutputsTest, TemplateOnlyLogOddsScaleTheTemplateTermBy25) {
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({{"torsoBgFixedCost", 0}}));  // log-odds template
  SetCells(torso, {1, 1, 1, 1}, {2, 2, 2, 2});
  torso.mModelValid = true;
  torso.mTemplateWeight = 1.0;
  torso.mBestIndex = 0;
  torso.mTemplateShifts[0] = 0;
  torso.mTemplateRowSums = Image(5, 4, PixelFormat_Float32);
  for (int y = 0; y < 4; ++y) {
    const float sums[5] = {0, 0.5f, 0.0f, 2.0f, 2.0f};  // costs 0.5, -0.5, 2, 0
    std::memcpy(torso.mTemplateRowSums.GetWritableRow(y), sums, sizeof sums);
  }
  Image image;
  torso.GetProbabilityImage(image, true);
  EXPECT_EQ(std::vector<uint8_t>(image.GetRow(1), image.GetRow(1) + 4), (std::vector<uint8_t>{140, 115, 178, 128}));
  // The full picture with weight 1 and no prior bias: 128 + 10 t.
  torso.GetProbabilityImage(image, false);
  EXPECT_EQ(std::vector<uint8_t>(image.GetRow(1), image.GetRow(1) + 4), (std::vector<uint8_t>{133, 123, 148, 128}));
}

TEST(TorsoOutputsTest, TorsoMaskWithSuperpixelsTakesTheSegmentsCentredInsideTheShape) {
  TorsoImpl<TorsoModeller> torso;
  torso.Configure(Settings({}));
  SetShape(torso, HandShape());
  torso.mLabelImage = Image(kSize, kSize, PixelFormat_UInt16);
  torso.mLabelImage.Clear();
  torso.mLabelView = ImageView<uint16_t>::Writable(torso.mLabelImage);
  // Four quadrants centred at (9, 9), (29, 9), (9, 29), (29, 29). Row 9 of the shape is its skull,
  // columns 16 to 23; row 29 lies on the shoulders, columns 8 to 31.
  auto* segmentation =
      new segmenttest::FixedSegmentation(kSize, kSize, 4, [](int x, int y) { return (y / 20) * 2 + x / 20; });
  std::unique_ptr<SegmentGraph> graph(CreateSegmentGraph(segmentation, true));
  torso.SetSegmentation(graph.get());
  torso.BuildSegmentTables();
  ASSERT_TRUE(torso.mSegmentsInUse);
  Image mask;
  torso.GetTorsoMask(mask);
  for (const auto& [x, y, value] : {std::tuple{5, 5, 0}, {35, 5, 0}, {5, 35, 255}, {35, 35, 255}, {20, 15, 0}})
    EXPECT_EQ(mask.GetRow(y)[x], value) << x << "," << y;

  // Segmented again without a pass: segment 4 is beyond the flag table and counts as outside.
  segmentation->Set(kSize, kSize, 5, [](int x, int y) { return y >= 30 && x >= 20 ? 4 : (y / 20) * 2 + x / 20; });
  torso.GetTorsoMask(mask);
  EXPECT_EQ(mask.GetRow(25)[35], 255);
  EXPECT_EQ(mask.GetRow(35)[35], 0);
  EXPECT_EQ(mask.GetRow(35)[5], 255);
}

TEST(TorsoOutputsTest, RectanglesOfTheFittedShapes) {
  TorsoImpl<TorsoModeller> torso;
  SetShape(torso, HandShape());
  Rect rect{-7, -7, -7, -7};
  torso.GetTorsoRect(rect);
  torso.GetHeadRect(rect);
  EXPECT_EQ(rect.x0, -7) << "not written before a fit";
  torso.mModelValid = true;
  torso.GetTorsoRect(rect);
  EXPECT_EQ(std::tuple(rect.x0, rect.y0, rect.x1, rect.y1), std::tuple(15, 9, 25, 21));
  TorsoShape s = HandShape();
  s.mSkullDx = 1.5;
  s.mSkullAspect = 1.2;
  torso.mBestModel = s;
  torso.GetHeadRect(rect);
  // left (int)(20 + 1.5 - 6) = 15, top (int)(15 - 3 - 5) = 7, width (int)12, height (int)10.
  EXPECT_EQ(std::tuple(rect.x0, rect.y0, rect.x1, rect.y1), std::tuple(15, 7, 27, 17));

  TorsoImpl<PointModeller> point;
  PointShape p;
  p.mHeadX = 20.7;
  p.mHeadY = 15.9;
  p.mHeadHalfWidth = 5;
  p.mHeadHalfHeight = 6;
  p.mLeftSide = {13.6f, 15.0f};
  p.mRightSide = {26.2f, 15.0f};
  p.mTop = {20.0f, 3.8f};
  point.mBestModel = p;
  point.mModelValid = true;
  point.GetTorsoRect(rect);
  EXPECT_EQ(std::tuple(rect.x0, rect.y0, rect.x1, rect.y1), std::tuple(15, 9, 25, 21));
  point.GetHeadRect(rect);
  EXPECT_EQ(std::tuple(rect.x0, rect.y0, rect.x1, rect.y1), std::tuple(13, 3, 26, 15));
}

TEST(TorsoOutputsTest, CellImageColoursCellsAndMarksTheShape) {
  TorsoImpl<TorsoModeller> a, b;
  for (TorsoImpl<TorsoModeller>* t : {&a, &b}) {
    t->Configure(Settings({}));
    SetCells(*t, {}, {});
  }
  const Image frame = testing::MakeRGB(4, 4, 10, 20, 30);
  const ImageView<vekBGR> view(frame);
  Image cells;
  a.GetCellImage(view, cells, true);
  EXPECT_FALSE(cells.IsValid()) << "nothing before a fit";
  a.mModelValid = b.mModelValid = true;
  Image other;
  a.GetCellImage(view, cells, true);
  b.GetCellImage(view, other, true);
  ASSERT_EQ(cells.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(std::vector<uint8_t>(cells.GetRow(0), cells.GetRow(0) + 3), std::vector<uint8_t>(3, 0)) << "cell 0 black";
  EXPECT_EQ(Pixels(cells), Pixels(other)) << "one colour per cell in every model";
  // Cells 1 and 2 differ from black and from each other (by the table's draws).
  const std::vector<uint8_t> cell1(cells.GetRow(0) + 6, cells.GetRow(0) + 9);
  const std::vector<uint8_t> cell2(cells.GetRow(2), cells.GetRow(2) + 3);
  EXPECT_NE(cell1, cell2);

  // On a white frame: the shape's row ends black, the head ellipse's and the skull's ends red.
  TorsoImpl<TorsoModeller> torso;
  SetShape(torso, HandShape());
  torso.mModelValid = true;
  torso.mLabelImage = Image(kSize, kSize, PixelFormat_UInt16);
  torso.mLabelView = ImageView<uint16_t>::Writable(torso.mLabelImage);
  Image white = testing::MakeRGB(kSize, kSize, 255, 255, 255);
  torso.DrawCellImage(ImageView<vekBGR>::Writable(white), nullptr, true);
  auto pixel = [&](int x, int y) { return std::vector<uint8_t>(white.GetRow(y) + 3 * x, white.GetRow(y) + 3 * x + 3); };
  const std::vector<uint8_t> black(3, 0), red{255, 0, 0}, clear(3, 255);
  EXPECT_EQ(pixel(8, 29), black);
  EXPECT_EQ(pixel(32, 29), black);
  EXPECT_EQ(pixel(9, 29), clear);
  EXPECT_EQ(pixel(15, 15), red);  // head ellipse, half-width 5 at its centre row
  EXPECT_EQ(pixel(25, 15), red);
  EXPECT_EQ(pixel(20, 15), clear);
  // Without marks only the red head points.
  Image plain = testing::MakeRGB(kSize, kSize, 255, 255, 255);
  torso.DrawCellImage(ImageView<vekBGR>::Writable(plain), nullptr, false);
  EXPECT_EQ(std::vector<uint8_t>(plain.GetRow(29) + 24, plain.GetRow(29) + 27), clear);
  EXPECT_EQ(std::vector<uint8_t>(plain.GetRow(15) + 45, plain.GetRow(15) + 48), red);
}

struct LineKey {
  float x0, y0, x1, y1;
  bool operator==(const LineKey&) const = default;
};

std::vector<LineKey> Keys(const std::vector<TorsoLine>& inLines) {
  std::vector<LineKey> keys;
  for (const TorsoLine& l : inLines) keys.push_back({l.mX0, l.mY0, l.mX1, l.mY1});
  return keys;
}

TEST(TorsoLinesTest, OutlinesOfKeptShapesStartEachRunOfRowsWithItsTopEdge) {
  TorsoImpl<TorsoModeller> torso;
  std::vector<TorsoLine> lines;
  torso.GetLines(lines);
  EXPECT_TRUE(lines.empty()) << "no lines before a fit";
  torso.mModelValid = true;
  torso.mLabelImage = Image(8, 5, PixelFormat_UInt16);
  torso.mLabelView = ImageView<uint16_t>::Writable(torso.mLabelImage);
  torso.SetLineMode(true);
  torso.mKeptSpans = {{{}, {2, 5}, {1, 6}, {}, {3, 4}}, {{}, {}, {}, {}, {0, 8}}};
  torso.GetLines(lines);
  const std::vector<LineKey> expected = {{2, 1, 5, 1}, {2, 1, 1, 2}, {5, 1, 6, 2}, {3, 4, 4, 4}, {0, 4, 8, 4}};
  EXPECT_EQ(Keys(lines), expected);
  ASSERT_EQ(lines.size(), expected.size());
  for (const TorsoLine& l : lines) {
    EXPECT_EQ(l.mZ0, 0.5f);
    EXPECT_EQ(l.mZ1, 0.5f);
    for (const float c : {l.mR, l.mG, l.mB}) EXPECT_TRUE(c >= 0.0f && c <= 1.0f);
  }
  EXPECT_EQ(lines[0].mR, lines[3].mR) << "one colour per kept shape";
  EXPECT_EQ(lines[0].mB, lines[3].mB);

  // Line mode without kept shapes, or lines off: the fitted shape in magenta.
  for (const bool lineMode : {true, false}) {
    torso.mKeptSpans.clear();
    torso.SetLineMode(lineMode);
    SetShape(torso, HandShape());
    torso.mLabelImage = Image(kSize, kSize, PixelFormat_UInt16);
    torso.mLabelView = ImageView<uint16_t>::Writable(torso.mLabelImage);
    lines.clear();
    torso.GetLines(lines);
    ASSERT_FALSE(lines.empty());
    // The skull's first row is 8 (row 7 only touches the circle): columns 20 -/+ 3.
    EXPECT_EQ(Keys(lines)[0], (LineKey{17, 8, 23, 8}));
    for (const TorsoLine& l : lines) EXPECT_TRUE(l.mR == 1.0f && l.mG == 0.0f && l.mB == 1.0f);
  }
}

TEST(TorsoLinesTest, PointModellerDrawsItsRangesAndPoints) {
  TorsoImpl<PointModeller> torso;
  PointShape shape;
  torso.mModeller.SetUp(Face(), kSize, kSize, false);
  torso.mModeller.FreshShape(&shape);
  SetShape(torso, shape);
  torso.mModelValid = true;
  torso.mLabelImage = Image(kSize, kSize, PixelFormat_UInt16);
  torso.mLabelView = ImageView<uint16_t>::Writable(torso.mLabelImage);
  std::vector<TorsoLine> lines;
  torso.GetLines(lines);
  auto has = [&](LineKey inKey, float inR, float inG, float inB) {
    for (const TorsoLine& l : lines)
      if (LineKey{l.mX0, l.mY0, l.mX1, l.mY1} == inKey && l.mR == inR && l.mG == inG && l.mB == inB) return true;
    return false;
  };
  // The left side range has no height (row 15, columns 10 to 16.25): drawn from row 14 to 16.
  EXPECT_TRUE(has({10, 14, 16.25f, 14}, 0, 0, 1));
  EXPECT_TRUE(has({16.25f, 14, 16.25f, 16}, 0, 0, 1));
  EXPECT_TRUE(has({10, 16, 10, 14}, 0, 0, 1));
  // The top range, columns 18.75 to 21.25, rows -3 to 9.
  EXPECT_TRUE(has({18.75f, -3, 21.25f, -3}, 0, 0, 1));
  // The inner bound of the bottom points from the face row: 20 - 5 at row 15, then 20 - (5 + 0.5)
  // at row 17.5, a tenth of the way down.
  EXPECT_TRUE(has({15, 15, 14.5f, 17.5f}, 0, 0, 1));
  // A cyan cross at the top point (20, 3 = the middle of its rows).
  EXPECT_TRUE(has({20, 1, 20, 5}, 0, 1, 1));
  EXPECT_TRUE(has({18, 3, 22, 3}, 0, 1, 1));
}

TEST(TorsoSettersTest, TemplateOnlyFromOutsideAndEdgesOnlyWithEdgeSegments) {
  TorsoImpl<TorsoModeller> own, external, edges;
  own.Configure(Settings({}));
  external.Configure(Settings({{"torsoProcess", "Torso"}}));
  edges.Configure(Settings({{"torsoSegment", "edges"}}));
  const Image picture = Grey4x4({{1, 2, 3, 4}, {}, {}, {}});
  own.SetTemplateImage(picture);
  external.SetTemplateImage(picture);
  EXPECT_FALSE(own.mTemplateImage.IsValid());
  EXPECT_EQ(external.mTemplateImage.GetPixels(), picture.GetPixels());
  EXPECT_FALSE(own.UsesEdges());
  EXPECT_TRUE(edges.UsesEdges());
  own.SetVideoMode(false);
  EXPECT_EQ(own.mVideoMode, 0);
}

}  // namespace
}  // namespace vek::gfx
