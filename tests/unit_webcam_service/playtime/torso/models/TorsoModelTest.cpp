// The torso model's settings, colour model, per-frame bookkeeping and row sums, and the fresh
// shapes of every family on a real photo.
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using Relaxed = TorsoImpl<RelaxedModeller>;

Variant Settings(const std::vector<std::pair<std::string, Variant>>& inPairs) {
  Variant map;
  map["none"] = 0;  // a map even without entries
  for (const auto& [key, value] : inPairs) map[key] = value;
  return map;
}

using testing::MakeTorsoFace;

TEST(TorsoModel, ConfigureReadsEachKey) {
  const struct {
    const char* key;
    Variant value;
    std::function<bool(const Relaxed&)> check;
  } cases[] = {
      {"none", 0,
       [](const Relaxed& t) {
         return t.mTemplateWeight == 0.66 && t.mRansacMajor == 16 && t.mRansacMinor == 7 && !t.mRespectFaceRect &&
                t.mTemplateShiftCount == 11 && t.mEdgeWeight == 0.0 && t.mCellCount == 32768 &&
                t.mBackgroundPrior == 1 - 0.75 && !t.mTemplateLogOdds && t.mModeller.mHairMode == 0 &&
                t.mModeller.mEarMode == 0 && !t.mModeller.mTall && !t.mExternalTemplate && t.mTorsoFromFace &&
                std::fabs(t.mTriMapShrink - 0.1f) < 1e-7f;
       }},
      {"torsoHairMode", "neck adjust", [](const Relaxed& t) { return t.mModeller.mHairMode == 1; }},
      {"torsoHairMode", "skull hair", [](const Relaxed& t) { return t.mModeller.mHairMode == 16; }},
      {"torsoHairMode", "face hair", [](const Relaxed& t) { return t.mModeller.mHairMode == 14; }},
      {"torsoHairMode", "skull hair or neck", [](const Relaxed& t) { return t.mModeller.mHairMode == 22; }},
      {"torsoHairMode", "face hair or neck", [](const Relaxed& t) { return t.mModeller.mHairMode == 14; }},
      {"torsoHairMode", "any", [](const Relaxed& t) { return t.mModeller.mHairMode == 26; }},
      {"torsoHairMode", "Any", [](const Relaxed& t) { return t.mModeller.mHairMode == 0; }},
      {"torsoEarMode", "Ear", [](const Relaxed& t) { return t.mModeller.mEarMode == 1; }},
      {"torsoEarMode", "Headphones", [](const Relaxed& t) { return t.mModeller.mEarMode == 2; }},
      {"torsoEarMode", "Any", [](const Relaxed& t) { return t.mModeller.mEarMode == 3; }},
      {"torsoEarMode", "ear", [](const Relaxed& t) { return t.mModeller.mEarMode == 0; }},
      {"torsoModel", "RelaxedTallShoulders",
       [](const Relaxed& t) { return t.mModeller.mTall && t.mModeller.mShoulders; }},
      {"templateSkullAspect", 20.9, [](const Relaxed& t) { return t.mModeller.mSkullAspectRange == 20 * 0.005; }},
      {"histoMaxCells", "1k", [](const Relaxed& t) { return t.mColourMaxCells == 1024; }},
      {"histoMaxCells", "64k", [](const Relaxed& t) { return t.mColourMaxCells == 65536; }},
      {"histoMaxCells", "65536", [](const Relaxed& t) { return t.mColourMaxCells == 65536; }},
      {"histoMaxCells", "1K", [](const Relaxed& t) { return t.mColourMaxCells == 65536; }},
      {"histoType", "red", [](const Relaxed& t) { return t.mColourType == 1; }},
      {"histoType", "Red", [](const Relaxed& t) { return t.mColourType == 4 && t.mCellCount == 32; }},
      {"histoType", "DynamicNoise", [](const Relaxed& t) { return t.mColourType == 3; }},
      {"histoWeighting", "TemplateHistoEq", [](const Relaxed& t) { return t.mColourWeighting == 1; }},
      {"torsoDynamicHisto", 1, [](const Relaxed& t) { return t.mColourBins == 1 && t.mCellCount == 1; }},
      {"torsoBgFixedCost", 0, [](const Relaxed& t) { return t.mTemplateLogOdds && t.mBackgroundPrior == 0.99; }},
      {"torsoBgFixedCost", 100, [](const Relaxed& t) { return !t.mTemplateLogOdds && t.mBackgroundPrior == 0.01; }},
      {"torsoBgFixedCost", 150, [](const Relaxed& t) { return !t.mTemplateLogOdds && t.mBackgroundPrior == 0.01; }},
      {"templateData", "bestOf5", [](const Relaxed& t) { return t.mTemplateShiftCount == 1; }},
      {"respectFaceRect", "Respect", [](const Relaxed& t) { return t.mRespectFaceRect && !t.mRespectLandmarks; }},
      {"respectFaceRect", "Respect landmarks",
       [](const Relaxed& t) { return t.mRespectFaceRect && t.mRespectLandmarks; }},
      {"torsoProcess", "External",
       [](const Relaxed& t) { return t.mExternalTemplate && !t.mTorsoFromFace; }},
      {"torsoSegment", "edges",
       [](const Relaxed& t) { return t.mSegmentMode == 2 && t.mEdgeWeight == 0.5 && t.mEdgeOffset == 0.5; }},
      {"torsoSegment", "centres", [](const Relaxed& t) { return t.mSegmentMode == 1 && t.mEdgeWeight == 0.0; }},
      {"cheatMode", "Torso", [](const Relaxed& t) { return t.mCheatMode; }},
      {"torsoTemplateWeight", 150, [](const Relaxed& t) { return t.mTemplateWeight == 1.5; }},
      // The search counts stay bounded, each on its own and as a product.
      {"torsoRansacMajor", 5000, [](const Relaxed& t) { return t.mRansacMajor == 1000 && t.mRansacMinor == 7; }},
      {"torsoRansacMajor", -3, [](const Relaxed& t) { return t.mRansacMajor == 0; }},
      {"torsoRansacMinor", -9, [](const Relaxed& t) { return t.mRansacMinor == -1; }},
      {"torsoRansacMinor", 999, [](const Relaxed& t) { return t.mRansacMinor == 999; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.AsString());
    Relaxed torso;
    torso.Configure(Settings({{c.key, c.value}}));
    EXPECT_TRUE(c.check(torso));
  }
}

TEST(TorsoModel, ConfigureCombinations) {
  // Landmarks need a template weight; without one only "Respect" sets the rectangle flag.
  Relaxed torso;
  torso.Configure(Settings({{"respectFaceRect", "Respect landmarks"}, {"torsoTemplateWeight", 0}}));
  EXPECT_FALSE(torso.mRespectLandmarks);
  EXPECT_FALSE(torso.mRespectFaceRect);
  EXPECT_FALSE(torso.UsesEdges());
  torso.Configure(Settings({{"torsoSegment", "edges"}, {"torsoEdgeWeight", 30}, {"torsoEdgeOffset", 70}}));
  EXPECT_DOUBLE_EQ(torso.mEdgeWeight, 0.3);
  EXPECT_DOUBLE_EQ(torso.mEdgeOffset, 0.7);
  EXPECT_TRUE(torso.UsesEdges());
  // The product of the two search counts is held at 100,000.
  torso.Configure(Settings({{"torsoRansacMajor", 500}, {"torsoRansacMinor", 900}}));
  EXPECT_EQ(torso.mRansacMajor, 500);
  EXPECT_EQ(torso.mRansacMinor, 200);
  // Any "torsoEdgeDetect" but "off" makes the edge detector; "off" deletes it.
  torso.Configure(Settings({{"torsoEdgeDetect", "on"}}));
  EXPECT_NE(torso.mEdgeDetector, nullptr);
  torso.Configure(Settings({{"torsoEdgeDetect", "off"}}));
  EXPECT_EQ(torso.mEdgeDetector, nullptr);
}

TEST(TorsoModel, ColourModelIsKeptOrReplacedWithItsCounts) {
  Relaxed torso;
  torso.Configure(Settings({}));
  const RGBQuantizer* first = torso.mColourModel.get();
  torso.mPublishedInside.mCounts[5] = 9;
  torso.mPublishedInside.mTotal = 9;
  const int32_t* publishedStorage = torso.mPublishedInside.mCounts;
  // Identical settings keep the model and what the histograms hold.
  torso.Configure(Settings({{"torsoBgFixedCost", 50}}));
  EXPECT_EQ(torso.mColourModel.get(), first);
  EXPECT_EQ(torso.mPublishedInside.mCounts[5], 9);
  // Another weighting makes a new model; the cell count is the same, so the counts stay.
  torso.Configure(Settings({{"histoWeighting", "Fixed"}}));
  EXPECT_EQ(torso.mColourWeighting, 2);
  EXPECT_EQ(torso.mPublishedInside.mCounts[5], 9);
  // A new cell count clears them.
  torso.Configure(Settings({{"histoMaxCells", "1k"}}));
  EXPECT_EQ(torso.mCellCount, 1024);
  EXPECT_EQ(torso.mPublishedInside.mSize, 1024);
  EXPECT_EQ(torso.mPublishedInside.mTotal, 0);
  EXPECT_EQ(torso.mPublishedInside.mCounts[5], 0);
  // Publishing exchanges storage; nothing is copied.
  publishedStorage = torso.mPublishedInside.mCounts;
  const int32_t* bestStorage = torso.mBestInside.mCounts;
  torso.mBestInside.mTotal = 4;
  torso.mBestInside.Exchange(torso.mPublishedInside);
  EXPECT_EQ(torso.mPublishedInside.mCounts, bestStorage);
  EXPECT_EQ(torso.mBestInside.mCounts, publishedStorage);
  EXPECT_EQ(torso.mPublishedInside.mTotal, 4);
}

TEST(TorsoModel, UpdateRefusesWithoutSettingsOrFace) {
  const Image frame = testing::MakeRGB(64, 48, 90, 120, 150);
  const ImageView<vekBGR> view(frame);
  for (int kind : {0, 1, 2}) {
    std::unique_ptr<Torso> torso(CreateTorso(kind));
    ASSERT_NE(torso, nullptr);
    // Before any settings there is no colour model to fit with.
    EXPECT_FALSE(torso->Update(view, MakeTorsoFace(32, 20, 12, 14)));
    torso->Configure(Settings({}));
    // No face and no fitted shape yet.
    EXPECT_FALSE(torso->Update(view, TorsoFace()));
    EXPECT_TRUE(torso->Update(view, MakeTorsoFace(32, 20, 12, 14)));
  }
}

TEST(TorsoModel, FaceHistoryFollowsSteadyFacesAndForgetsJumps) {
  const Image frame = testing::MakeRGB(64, 48, 90, 120, 150);
  const ImageView<vekBGR> view(frame);
  Relaxed torso;
  torso.Configure(Settings({{"torsoTemplateWeight", 0}}));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(torso.Update(view, MakeTorsoFace(30.7 + 0.1 * i, 20, 12, 14)));
  EXPECT_EQ(torso.mFaceHistory.size(), 11u);
  EXPECT_DOUBLE_EQ(torso.mFaceHistory.back().mCentreX, 30.7 + 0.1 * 11);
  // 9.9 pixels away still matches (the stored 30.x counts as 30); 10 does not.
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(39.9, 20, 12, 14)));
  EXPECT_EQ(torso.mFaceHistory.size(), 11u);
  // The newest entry, 39.9, counts as 39: 49.9 is 10.9 away and empties the history.
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(49.9, 20, 12, 14)));
  EXPECT_EQ(torso.mFaceHistory.size(), 1u);
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(45.0, 20, 12, 14)));
  EXPECT_EQ(torso.mFaceHistory.size(), 2u);
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(45.0, 30, 12, 14)));
  EXPECT_EQ(torso.mFaceHistory.size(), 1u);
}

// A template with a ramp of values, drawn before Update; the external template path keeps it.
Image RampTemplate(int inWidth, int inHeight) {
  Image t(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) t.GetWritableRow(y)[x] = uint8_t((x * 37 + y * 11) & 255);
  return t;
}

TEST(TorsoModel, TemplateAndDepthRowSums) {
  constexpr int kW = 40, kH = 6;
  const Image frame = testing::MakeRGB(kW, kH, 90, 120, 150);
  const ImageView<vekBGR> view(frame);
  for (int cost : {0, 75}) {
    SCOPED_TRACE(cost);
    Relaxed torso;
    torso.Configure(Settings({{"torsoProcess", "External"}, {"torsoBgFixedCost", cost}}));
    torso.mTemplateImage = RampTemplate(kW, kH);
    Image depth = RampTemplate(kW, kH);
    torso.SetDepthForeground(depth, 1.0);
    ASSERT_TRUE(torso.Update(view, MakeTorsoFace(20, 3, 40, 4)));
    ASSERT_TRUE(torso.mTemplateValid);
    ASSERT_TRUE(torso.mHaveDepthRowSums);
    for (int y = 0; y < kH; ++y) {
      const float* sums = reinterpret_cast<const float*>(torso.mTemplateRowSums.GetRow(y));
      const int32_t* depthSums = reinterpret_cast<const int32_t*>(torso.mDepthRowSums.GetRow(y));
      double direct = 0.0;
      int64_t directDepth = 0;
      EXPECT_EQ(sums[0], 0.0f);
      EXPECT_EQ(depthSums[0], 0);
      for (int x = 0; x < kW; ++x) {
        const int v = (x * 37 + y * 11) & 255;
        if (cost == 0) {
          const double p = (v + 0.5) / 256.0;
          direct += std::log(p / (1.0 - p));
        } else {
          const int d = v - 128;
          direct += (d * d * d) / 16384;  // integer division truncates towards zero
        }
        directDepth += v - 128;
        EXPECT_NEAR(sums[x + 1], direct, 1e-3 * (1.0 + std::fabs(direct))) << "x " << x << " y " << y;
        EXPECT_EQ(depthSums[x + 1], directDepth);
      }
    }
    // Face width 40: shifts of -5 to +5 twentieths are -10 to +10 in steps of 2.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(torso.mTemplateShifts[i], 2 * (i - 5));
  }
  // One shift of 0 without "bestOf11"; a depth image of another size is not used.
  Relaxed torso;
  torso.Configure(Settings({{"torsoProcess", "External"}, {"templateData", "single"}}));
  torso.mTemplateImage = RampTemplate(kW, kH);
  torso.SetDepthForeground(RampTemplate(kW - 1, kH), 1.0);
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(20, 3, 40, 4)));
  EXPECT_EQ(torso.mTemplateShiftCount, 1);
  EXPECT_EQ(torso.mTemplateShifts[0], 0);
  EXPECT_FALSE(torso.mHaveDepthRowSums);
  // Without a template weight there is no template.
  torso.Configure(Settings({{"torsoTemplateWeight", 0}}));
  ASSERT_TRUE(torso.Update(view, MakeTorsoFace(20, 3, 40, 4)));
  EXPECT_FALSE(torso.mTemplateValid);
}

TEST(TorsoModel, OverlayTintsWithTheTemplateOnlyWithASegmentGraph) {
  const Image frame = testing::MakeRGB(4, 1, 100, 100, 100);
  Relaxed torso;
  torso.Configure(Settings({{"torsoProcess", "External"}}));
  Image templ(4, 1, PixelFormat_UInt8);
  const uint8_t values[4] = {88, 89, 167, 168};
  std::copy(values, values + 4, templ.GetWritableRow(0));
  torso.mTemplateImage = templ;
  ASSERT_TRUE(torso.Update(ImageView<vekBGR>(frame), MakeTorsoFace(2, 0.5, 2, 1)));
  torso.mModelValid = true;
  // The shape's head marks and shoulder lines fall below this one-row picture.
  torso.mPreviousModel = RelaxedShape{};
  torso.mPreviousModel.mHeadY = torso.mPreviousModel.mNeckX = 100;
  Image out = frame;
  torso.DrawOverlay(ImageView<vekBGR>::Writable(out));
  EXPECT_EQ(out.GetRow(0)[0], 100);  // no segment graph: untouched
  torso.SetSegmentation(reinterpret_cast<SegmentGraph*>(&torso));  // any non-null graph; never read here
  torso.DrawOverlay(ImageView<vekBGR>::Writable(out));
  // (100 + d) >> 2 with d = t, 2t, 2t, 3t.
  const int expected[4] = {(100 + 88) >> 2, (100 + 178) >> 2, (100 + 334) >> 2, (100 + 504) >> 2};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.GetRow(0)[3 * x + c], expected[x]) << x;
}

template <class M>
SpanList FreshSpans(const TorsoFace& inFace, int inW, int inH, const Variant& inSettings) {
  M modeller;
  modeller.Configure(inSettings);
  modeller.SetUp(inFace, inW, inH, false);
  typename M::Shape shape{};
  modeller.FreshShape(&shape);
  modeller.Clamp(shape, false);
  SpanList spans;
  modeller.BuildSpans(shape, inW, inH, spans);
  return spans;
}

TEST(TorsoModel, FreshShapesOnThePhotoHoldTheFace) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kAstronaut);
  Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid()) << path;
  ASSERT_TRUE(photo.Resize(320, 240, 2));
  // The face (162,54)-(285,177) of the 512 x 512 photo, scaled to 320 x 240.
  const double x0 = 162 * 0.625, x1 = 285 * 0.625, y0 = 54 * 0.46875, y1 = 177 * 0.46875;
  const TorsoFace face = MakeTorsoFace((x0 + x1) / 2, (y0 + y1) / 2, x1 - x0, y1 - y0);
  const Variant settings = Settings({});
  const std::vector<std::pair<const char*, SpanList>> shapes = {
      {"point", FreshSpans<PointModeller>(face, 320, 240, settings)},
      {"torso", FreshSpans<TorsoModeller>(face, 320, 240, settings)},
      {"relaxed", FreshSpans<RelaxedModeller>(face, 320, 240, settings)},
  };
  for (const auto& [name, spans] : shapes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(spans.size(), 240u);
    // The rounded head outlines leave the box's corners out: the face's inner part, 20 per cent in
    // from each side, lies inside the shape.
    const double ix = 0.2 * face.mWidth, iy = 0.2 * face.mHeight;
    for (int y = int(std::ceil(y0 + iy)); y < int(y1 - iy); ++y) {
      EXPECT_LE(spans[size_t(y)].mLeft, int(x0 + ix)) << "row " << y;
      EXPECT_GE(spans[size_t(y)].mRight, int(std::ceil(x1 - ix))) << "row " << y;
    }
    for (const TorsoSpan& s : spans) {
      if (s.mLeft == INT_MAX) continue;
      EXPECT_GE(s.mLeft, 0);
      EXPECT_LE(s.mRight, 320);
      EXPECT_LT(s.mLeft, s.mRight);
    }
    EXPECT_LT(spans.back().mLeft, spans.back().mRight);
  }
  // The photo itself goes through a frame update of each family.
  for (int kind : {0, 1, 2}) {
    std::unique_ptr<Torso> torso(CreateTorso(kind));
    torso->Configure(Settings({}));
    EXPECT_TRUE(torso->Update(ImageView<vekBGR>(photo), face));
  }
}

}  // namespace
}  // namespace vek::gfx
