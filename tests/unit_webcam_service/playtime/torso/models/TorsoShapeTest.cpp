// The three shape families against rows worked out from the written geometry (a small script kept
// apart from this code), on a 160 x 120 picture with a face that keeps values off whole numbers.
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr int32_t kE = INT_MAX;

TorsoFace Face() {
  TorsoFace face;
  face.mCentreX = 80.4;
  face.mCentreY = 50.3;
  face.mWidth = 31.7;
  face.mHeight = 39.1;
  return face;
}

Variant Settings(const std::vector<std::pair<std::string, std::string>>& inPairs) {
  Variant map;
  for (const auto& [key, value] : inPairs) map[key] = value;
  return map;
}

struct Row {
  int y;
  int32_t left, right;
};

struct Case {
  const char* name;
  int family;  // 0 relaxed, 1 point, 2 torso
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<double> tweak;  // relaxed: hair amount and both ear radii, set before the clamp
  std::vector<Row> rows;
};

SpanList Build(const Case& inCase) {
  SpanList spans;
  const TorsoFace face = Face();
  if (inCase.family == 1) {
    PointModeller m;
    m.SetUp(face, kW, kH, false);
    PointShape s;
    m.FreshShape(&s);
    m.BuildSpans(s, kW, kH, spans);
  } else if (inCase.family == 2) {
    TorsoModeller m;
    m.SetUp(face, kW, kH, false);
    TorsoShape s;
    m.FreshShape(&s);
    m.BuildSpans(s, kW, kH, spans);
  } else {
    RelaxedModeller m;
    m.Configure(Settings(inCase.settings));
    m.SetUp(face, kW, kH, false);
    RelaxedShape s;
    m.FreshShape(&s);
    if (!inCase.tweak.empty()) {
      s.mHairAmount = inCase.tweak[0];
      s.mLeftEarRadius = s.mRightEarRadius = inCase.tweak[1];
    }
    m.Clamp(s, false);
    m.BuildSpans(s, kW, kH, spans);
  }
  return spans;
}

TEST(TorsoShapes, FreshShapesRowByRow) {
  const std::vector<Case> cases = {
      {"torso", 2, {}, {}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 68, 92}, {62, 69, 91}, {65, 71, 89}, {68, 74, 86}, {71, 72, 88}, {74, 58, 102}, {77, 45, 115}, {89, 41, 119}, {119, 41, 119}}},
      {"point", 1, {}, {}, {{10, kE, 0}, {11, kE, 0}, {29, 51, 109}, {38, 53, 107}, {41, 54, 106}, {47, 56, 103}, {53, 59, 101}, {59, 60, 100}, {62, 61, 99}, {65, 61, 98}, {68, 62, 98}, {71, 61, 99}, {74, 57, 102}, {77, 54, 106}, {89, 42, 118}, {119, 25, 134}}},
      {"plain", 0, {}, {}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 68, 92}, {62, 69, 91}, {65, 71, 89}, {68, 74, 85}, {71, 71, 89}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"neck adjust", 0, {{"torsoHairMode", "neck adjust"}}, {}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 68, 92}, {62, 69, 91}, {65, 71, 89}, {68, 74, 85}, {71, 67, 93}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"skull hair", 0, {{"torsoHairMode", "skull hair"}}, {0.8, 0.0}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 68, 92}, {62, 68, 92}, {65, 69, 91}, {68, 69, 91}, {71, 69, 91}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"face hair", 0, {{"torsoHairMode", "face hair"}}, {0.8, 0.0}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 67, 93}, {62, 68, 92}, {65, 68, 92}, {68, 69, 91}, {71, 69, 91}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"any", 0, {{"torsoHairMode", "any"}}, {0.2, 0.0}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 67, 93}, {62, 68, 92}, {65, 68, 92}, {68, 69, 91}, {71, 69, 91}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"Ear", 0, {{"torsoEarMode", "Ear"}}, {0.0, 6.0}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 60, 100}, {41, 58, 102}, {47, 60, 100}, {53, 66, 94}, {59, 68, 92}, {62, 69, 91}, {65, 71, 89}, {68, 74, 85}, {71, 71, 89}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"Headphones", 0, {{"torsoEarMode", "Headphones"}}, {0.0, 12.0}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 53, 107}, {41, 52, 108}, {47, 53, 107}, {53, 58, 102}, {59, 68, 92}, {62, 69, 91}, {65, 71, 89}, {68, 74, 85}, {71, 71, 89}, {74, 56, 104}, {77, 41, 119}, {89, 41, 119}, {119, 41, 119}}},
      {"Shoulders", 0, {{"torsoModel", "Relaxed Shoulders"}}, {}, {{10, kE, 0}, {11, 74, 85}, {29, 64, 96}, {38, 64, 96}, {41, 64, 96}, {47, 64, 95}, {53, 66, 94}, {59, 68, 92}, {62, 69, 91}, {65, 69, 90}, {68, 70, 90}, {71, 66, 94}, {74, 60, 100}, {77, 54, 106}, {89, 39, 121}, {119, 25, 135}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpanList spans = Build(c);
    ASSERT_EQ(spans.size(), size_t(kH));
    for (const Row& r : c.rows) {
      EXPECT_EQ(spans[size_t(r.y)].mLeft, r.left) << "row " << r.y;
      EXPECT_EQ(spans[size_t(r.y)].mRight, r.right) << "row " << r.y;
    }
    // Rows above the first listed non-empty one are stored empty.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(spans[size_t(y)].mLeft, kE) << "row " << y;
  }
}

TEST(TorsoShapes, EmptyAndClippedRows) {
  // A point shape whose top lies below the picture has no rows at all.
  PointModeller point;
  TorsoFace low = Face();
  low.mCentreY = 300.0;
  point.SetUp(low, kW, kH, false);
  PointShape p;
  point.FreshShape(&p);
  SpanList spans;
  point.BuildSpans(p, kW, kH, spans);
  for (const TorsoSpan& s : spans) EXPECT_EQ(s.mLeft, kE);

  // A torso near the left edge: columns are clipped to the picture, and a shoulder whose top row
  // lies below the picture adds nothing.
  TorsoModeller torso;
  TorsoFace left = Face();
  left.mCentreX = 10.2;
  torso.SetUp(left, kW, kH, false);
  TorsoShape t;
  torso.FreshShape(&t);
  t.mRightShoulderTop = t.mRightShoulderCorner = 500.0;
  torso.BuildSpans(t, kW, kH, spans);
  // Row 100: left shoulder reaches 10.2 - 39 (clipped to 0); the right side is the neck band,
  // (int)(10.2 + 6.34) = 16.
  EXPECT_EQ(spans[100].mLeft, 0);
  EXPECT_EQ(spans[100].mRight, 16);
}

TEST(TorsoShapes, ClampRanges) {
  const TorsoFace face = Face();
  // The torso clamp moves a fresh head by at most 0.2 fw; with respectFace it pins the head.
  TorsoModeller torso;
  torso.SetUp(face, kW, kH, false);
  TorsoShape t;
  torso.FreshShape(&t);
  t.mSkullDy = 5.0;
  t.mNeckHalfWidth = 100.0;
  torso.Clamp(t, false);
  EXPECT_DOUBLE_EQ(t.mHeadY, 50.3 - 0.2 * 31.7);
  EXPECT_DOUBLE_EQ(t.mSkullDy, 0.0);
  EXPECT_DOUBLE_EQ(t.mNeckHalfWidth, t.mSkullRadius);
  EXPECT_DOUBLE_EQ(t.mRightShoulderTop, t.mLeftShoulderTop);
  torso.Clamp(t, true);
  EXPECT_DOUBLE_EQ(t.mHeadY, 50.3);
  EXPECT_DOUBLE_EQ(t.mHeadHalfHeight, 0.75 * 39.1);
  EXPECT_DOUBLE_EQ(t.mNeckX, 80.4);

  // The point clamp keeps the upper points on their diagonals within the rotated range.
  PointModeller point;
  point.SetUp(face, kW, kH, false);
  PointShape p;
  point.FreshShape(&p);
  p.mUpperLeft = {0.0f, 0.0f};
  p.mTop = {200.0f, -50.0f};
  point.Clamp(p, false);
  EXPECT_FLOAT_EQ(p.mTop.mX, float(80.4 + 31.7 / 8));
  EXPECT_FLOAT_EQ(p.mTop.mY, float(50.3 - 1.5 * 39.1));
  // (0, 0) is far up-left: u = k(dx - dy) = k(-80.4 + 50.3) is below -fw/8, v beyond -1.5 fh.
  const double k = 0.70710678118, u = -31.7 / 8, v = -1.5 * 39.1;
  EXPECT_NEAR(p.mUpperLeft.mX, 80.4 + k * u + k * v, 1e-4);
  EXPECT_NEAR(p.mUpperLeft.mY, 50.3 - k * u + k * v, 1e-4);
}

TEST(TorsoShapes, RelaxedDerivedFlags) {
  const struct {
    const char* hairMode;
    const char* model;
    double hairAmount;
    bool skullHair, faceHair, hairOn;
  } cases[] = {
      {"skull hair", "Relaxed", 0.8, true, false, true},   {"skull hair", "Relaxed", 0.4, false, false, true},
      {"face hair", "Relaxed", 0.8, false, true, true},    {"face hair or neck", "Relaxed", 0.8, false, true, true},
      {"any", "Relaxed", 0.8, true, false, true},          {"any", "Relaxed", 0.5, false, true, true},
      {"default", "Relaxed", 0.9, false, true, false},     {"default", "Shoulders", 0.0, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hairMode) + " / " + c.model);
    RelaxedModeller m;
    m.Configure(Settings({{"torsoHairMode", c.hairMode}, {"torsoModel", c.model}}));
    m.SetUp(Face(), kW, kH, false);
    RelaxedShape s;
    m.FreshShape(&s);
    s.mHairAmount = c.hairAmount;
    m.Clamp(s, false);
    EXPECT_EQ(s.mSkullHair, c.skullHair);
    EXPECT_EQ(s.mFaceHair, c.faceHair);
    EXPECT_EQ(s.mHairOn, c.hairOn);
    EXPECT_EQ(s.mPlainHead, !c.skullHair && !c.faceHair);
  }
}

TEST(TorsoShapes, RelaxedEarsAndShoulderSlopes) {
  const TorsoFace face = Face();
  // Headphones fix the amount at 1 and allow radii up to 0.75 fh; ears fix 0.5 and 0.4 fh.
  for (const auto& [mode, amount, limit] :
       {std::tuple{"Headphones", 1.0, 0.75 * 39.1}, std::tuple{"Ear", 0.5, 0.4 * 39.1}}) {
    RelaxedModeller m;
    m.Configure(Settings({{"torsoEarMode", mode}}));
    m.SetUp(face, kW, kH, false);
    RelaxedShape s;
    m.FreshShape(&s);
    s.mLeftEarRadius = 100.0;
    s.mSkullDx = 2.0;
    m.Clamp(s, false);
    EXPECT_DOUBLE_EQ(s.mEarAmount, amount);
    EXPECT_DOUBLE_EQ(s.mLeftEarRadius, limit);
    // Headphones move with the whole skull offset, ears with half of it.
    const double shift = std::string(mode) == "Headphones" ? 2.0 : 1.0;
    EXPECT_FLOAT_EQ(s.mLeftEarCentre[0], float(float(80.4 - 31.7 / 2) + shift));
  }
  // With shoulders each side widens from its width at the corner row to its bottom width at H.
  RelaxedModeller m;
  m.Configure(Settings({{"torsoModel", "Shoulders"}}));
  m.SetUp(face, kW, kH, false);
  RelaxedShape s;
  m.FreshShape(&s);
  m.Clamp(s, false);
  const double headY = 50.3 - 39.1 / 4;
  const int corner = int(headY + 1.125 * 39.1);
  const double bottom = (kH - headY) / 2 + 31.7 / 2;
  EXPECT_DOUBLE_EQ(s.mLeftSlopePerRow, (bottom - 1.25 * 31.7) / (kH - corner));
}

}  // namespace
}  // namespace vek::gfx
