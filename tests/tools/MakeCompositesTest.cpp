// The test scenes' making: a person laid over a background lands where its placement puts it, its
// alpha blending the colours and becoming the truth; a mask that does not fit its picture or shows
// no person is refused naming the file; the moving scene's path.
#include "tools/make-composites/Composites.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vek::tools::Layer;
using vek::tools::Person;
using vek::tools::Placement;
using vek::tools::Plane;

Plane Filled(int inWidth, int inHeight, int inChannels, float inValue) {
  Plane plane(inWidth, inHeight, inChannels);
  for (float& value : plane.mValues) value = inValue;
  return plane;
}

TEST(MakeComposites, APersonLandsWhereItIsPlacedAndItsAlphaIsTheTruth) {
  // A 4 x 4 person of colour 200, its left half person (alpha 255), its right half not (0), over a
  // background of 10. At half of an 8-row frame it keeps its size (1 pixel a pixel, sampled at the
  // pixels' middles), standing on the bottom edge around the middle column: columns 2 to 5, rows 4
  // to 7.
  Person person;
  std::string error;
  Plane alpha(4, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) *alpha.At(x, y) = 255.0f;
  ASSERT_TRUE(vek::tools::MakePerson("made", Filled(4, 4, 3, 200.0f), alpha, "made.png", person, error)) << error;
  const struct {
    bool mMirrored;
    int mPersonLeft;  // the first of the two person columns
  } cases[] = {{false, 2}, {true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mMirrored);
    Plane frame, truth;
    vek::tools::RenderScene(Filled(2, 2, 3, 10.0f), {}, {Layer{&person, Placement{0.5, 0.5, 0.0, c.mMirrored}}}, 8, 8,
                            frame, truth);
    ASSERT_EQ(truth.mWidth, 8);
    ASSERT_EQ(frame.mHeight, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inPerson = y >= 4 && x >= c.mPersonLeft && x < c.mPersonLeft + 2;
        EXPECT_FLOAT_EQ(*truth.At(x, y), inPerson ? 255.0f : 0.0f) << x << "," << y;
        EXPECT_FLOAT_EQ(frame.At(x, y)[1], inPerson ? 200.0f : 10.0f) << x << "," << y;
      }
  }

  // A background's look: a dark room keeps a share of the light.
  Plane frame, truth;
  vek::tools::RenderScene(Filled(2, 2, 3, 100.0f), {0.25, 5.0}, {}, 4, 4, frame, truth);
  EXPECT_FLOAT_EQ(frame.At(3, 3)[2], 30.0f);
  EXPECT_FLOAT_EQ(*truth.At(3, 3), 0.0f);
}

TEST(MakeComposites, RefusesAMaskThatDoesNotFitOrShowsNoPerson) {
  const Plane colour = Filled(6, 4, 3, 50.0f);
  const struct {
    Plane mMask;
    std::string mSaid;
  } cases[] = {
      {Filled(5, 4, 1, 255.0f), "masks/made.png: the mask is 5x4, its picture 6x4"},
      {Filled(6, 4, 1, 127.0f), "masks/made.png: the mask shows no person"},
  };
  for (const auto& c : cases) {
    Person person;
    std::string error;
    EXPECT_FALSE(vek::tools::MakePerson("made", colour, c.mMask, "masks/made.png", person, error));
    EXPECT_EQ(error, c.mSaid);
  }
}

TEST(MakeComposites, TheMovingPersonCrossesComesNearerAndStandsStill) {
  // 12 seconds: crossing from the left edge to the middle by 4 s at 0.6 of the height, growing to
  // the full height by 8 s, then still.
  const struct {
    double mTime, mCentre, mHeight;
  } cases[] = {{0.0, 0.0, 0.6}, {2.0, 0.25, 0.6}, {4.0, 0.5, 0.6}, {6.0, 0.5, 0.8}, {8.0, 0.5, 1.0}, {11.9, 0.5, 1.0}};
  for (const auto& c : cases) {
    const Placement place = vek::tools::MovingPlacement(c.mTime, 12.0);
    EXPECT_NEAR(place.mCentre, c.mCentre, 1e-9) << c.mTime;
    EXPECT_NEAR(place.mHeight, c.mHeight, 1e-9) << c.mTime;
  }
}

}  // namespace
