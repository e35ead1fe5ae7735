// The point motion stages: the corner stage's track motions, their keep factor and painting worked
// out by hand and its three modes on a square moving over a still texture; the point stage's
// markers against their glyph strings, lines, and both of its modes through the engine's calls.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/KLTMotionDetector.h"
#include "unit_webcam_service/playtime/motion/points/KLTracker.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/points/PointTracker.h"
#include "unit_webcam_service/playtime/motion/stages/SURFMotionDetector.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;
using vek::gfx::KLTFeatureInfo;
using vek::gfx::TrackInfo;

class PointMotionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8); }
};

PlayTimeParams Mode(int inMode) {
  PlayTimeParams params;
  params.mMotionDetection = inMode;
  return params;
}

Image Filled(int inWidth, int inHeight, uint8_t inValue) {
  return vek::testing::MakeImage(inWidth, inHeight, vek::gfx::PixelFormat_UInt8, [=](int, int, int) { return inValue; });
}

// A track's strength, trunc(sqrt(v k) x 255) with k = 250 / (width x height), at 320 x 180: a move of
// (2, 2) gives v = 8, the whole disc's mode v = 64 - 1.
const float kMoveStrength = float(std::trunc(std::sqrt(8 * 250.0 / (320 * 180)) * 255));  // 47
const float kDiscStrength = float(std::trunc(std::sqrt(63 * 250.0 / (320 * 180)) * 255));  // 133

KLTFeatureInfo Feature(int inId, double inX, double inY, double inDx, double inDy) {
  KLTFeatureInfo feature;
  feature.mId = inId;
  feature.mX = inX;
  feature.mY = inY;
  feature.mPreviousX = inX - inDx;
  feature.mPreviousY = inY - inDy;
  return feature;
}

TEST_F(PointMotionTest, CornerTracksKeepTheirMotionLessTheMedian) {
  // 320 x 180: k = 250 / 57600. Frame 1: one of three features moves by (2, 2), v = 8, strength
  // trunc(sqrt(8 k) x 255) = trunc(47.52) = 47; nothing was accumulated, so the keep factor is 1,
  // capped at 0.95.
  KLTMotionDetector detector(Mode(9));
  detector.SetSize(320, 180);
  detector.UpdateTracks({Feature(1, 10, 10, 0, 0), Feature(2, 50, 50, 0, 0), Feature(3, 100, 60, 2, 2)});
  ASSERT_EQ(detector.GetTracks().size(), 3u);
  EXPECT_EQ(kMoveStrength, 47.0f);
  EXPECT_EQ(detector.GetTracks().at(3).mStrength, kMoveStrength);
  EXPECT_EQ(detector.GetTracks().at(3).mAccumulated, kMoveStrength);
  // Frame 2: the medians are 1 and 1 (moves 0, 2, 1). Feature 1 stood still while the median
  // moved: strength 0 and no motion. Feature 3's residual (1, 1), v = 2: trunc(23.76) = 23.
  // Feature 4's residual is 0. Feature 2 is gone. S = 23, T = 47, 300 - 23 > T: factor 0.95.
  detector.UpdateTracks({Feature(1, 10, 10, 0, 0), Feature(3, 102, 62, 2, 2), Feature(4, 200, 100, 1, 1)});
  const auto& tracks = detector.GetTracks();
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks.count(2), 0u);
  EXPECT_EQ(tracks.at(1).mDx, 0);
  EXPECT_EQ(tracks.at(1).mStrength, 0.0f);
  EXPECT_EQ(tracks.at(3).mDx, 1);
  EXPECT_EQ(tracks.at(3).mDy, 1);
  EXPECT_EQ(tracks.at(3).mX, 102);
  EXPECT_EQ(tracks.at(3).mStrength, 23.0f);
  EXPECT_FLOAT_EQ(tracks.at(3).mAccumulated, float(kMoveStrength * 0.95 + 23.0));
  EXPECT_EQ(tracks.at(4).mStrength, 0.0f);
  // No features: every track goes.
  detector.UpdateTracks({});
  EXPECT_TRUE(detector.GetTracks().empty());
}

TEST_F(PointMotionTest, FullDiscStrengthAndTheKeepFactorHoldTheTotal) {
  // Mode 16, five features of which three stand still (medians 0): v = 8 gives
  // trunc(sqrt((64 - 1) k) x 255) = 133; a move of (1, 0) (v = 1) gives 0. The factor has no cap:
  // 133, 266, 399 while 500 - 133 exceeds what was accumulated, then (500 - 133) / 399 of 399 plus
  // 133 = 500, the total n x 100.
  KLTMotionDetector detector(Mode(16));
  detector.SetSize(320, 180);
  const std::vector<KLTFeatureInfo> frame = {Feature(1, 10, 10, 0, 0), Feature(2, 50, 50, 1, 0), Feature(3, 100, 60, 2, 2),
                                             Feature(4, 150, 10, 0, 0), Feature(5, 200, 10, 0, 0)};
  ASSERT_EQ(kDiscStrength, 133.0f);
  const float expected[] = {kDiscStrength, 2 * kDiscStrength, 3 * kDiscStrength, 500.0f};
  for (float accumulated : expected) {
    detector.UpdateTracks(frame);
    EXPECT_EQ(detector.GetTracks().at(2).mStrength, 0.0f);
    EXPECT_EQ(detector.GetTracks().at(3).mStrength, kDiscStrength);
    EXPECT_NEAR(detector.GetTracks().at(3).mAccumulated, accumulated, 1e-3);
  }
}

TEST_F(PointMotionTest, EqualMotionsPaintNoDisc) {
  KLTMotionDetector detector(Mode(16));
  detector.SetSize(120, 90);
  detector.UpdateTracks({Feature(1, 30, 30, 3, -2), Feature(2, 60, 40, 3, -2), Feature(3, 90, 50, 3, -2)});
  const Image painting = detector.PaintTracks(16);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(painting.GetRow(y)[x], 0) << x << ", " << y;
}

// The painting of a 320 x 180 detector made for inMode after one frame of the features.
Image Paint(int inMode, int inPaintMode, const std::vector<KLTFeatureInfo>& inFeatures) {
  KLTMotionDetector detector(Mode(inMode));
  detector.SetSize(320, 180);
  detector.UpdateTracks(inFeatures);
  return detector.PaintTracks(inPaintMode);
}

struct Probe {
  int x, y, value;
};

void ExpectPixels(const Image& inImage, std::initializer_list<Probe> inProbes, const char* inWhat) {
  for (const Probe& probe : inProbes)
    EXPECT_EQ(inImage.GetRow(probe.y)[probe.x], probe.value) << inWhat << " at " << probe.x << ", " << probe.y;
}

// One track moving (2, 2) at (50, y) among still ones: value 47 (or 133 with the whole disc).
std::vector<KLTFeatureInfo> OneMover(int inY) {
  return {Feature(1, 300, 170, 0, 0), Feature(2, 310, 170, 0, 0), Feature(3, 50, inY, 2, 2)};
}

TEST_F(PointMotionTest, DiscsAreUpperHalvesFilledDownOrWholeDiscsDecaying) {
  // Half-widths of radius 10: row -10: 0; row -5: 8; row -4: 9; row -1: 9. Column 41 is first
  // reached in row 26 (offset -4) and then filled down to the bottom.
  ExpectPixels(Paint(9, 9, OneMover(30)),
               {{50, 19, 0}, {50, 20, 47}, {49, 20, 0}, {41, 25, 0}, {41, 26, 47}, {41, 179, 47}, {59, 179, 47},
                {60, 179, 0}},
               "upper half");
  // Radius 20: rows 10 to 50; below, each row loses 1.
  ExpectPixels(Paint(16, 16, OneMover(30)),
               {{50, 9, 0}, {50, 10, 133}, {50, 50, 133}, {50, 51, 132}, {50, 60, 123}, {70, 30, 133}, {71, 30, 0}},
               "whole disc");
  // Mode 8 also marks each track and draws its motion line ten times back.
  ExpectPixels(Paint(9, 8, OneMover(30)), {{50, 30, 255}, {40, 20, 255}, {30, 10, 255}, {300, 170, 255}}, "lines");
  // A track in the top row has no upper half; its whole disc still paints the rows below.
  ExpectPixels(Paint(9, 9, OneMover(0)), {{50, 0, 0}, {50, 25, 0}}, "top row, upper half");
  ExpectPixels(Paint(16, 16, OneMover(0)), {{50, 0, 133}, {50, 25, 128}}, "top row, whole disc");
}

TEST_F(PointMotionTest, WithoutFeaturesMode9PullsAQuarterTowardMidGrey) {
  KLTMotionDetector detector(Mode(9));
  detector.SetSize(40, 30);
  detector.UpdateTracks({});
  PlayTimeContext context;
  context.mMatte = Filled(40, 30, 200);
  detector.CalcMotion(context, false);
  // (3 x 200 + 0 - 0 + 127) >> 2.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(context.mMatte.GetRow(y)[x], 181);
}

// A 40 x 40 square with a texture of its own moving 3 pixels right a frame over a still texture.
Image SquareFrame(const Image& inBack, const Image& inSquare, int inLeft) {
  return vek::testing::MakeImage(160, 120, vek::gfx::PixelFormat_RGB, [&](int x, int y, int c) {
    const bool inside = x >= inLeft && x < inLeft + 40 && y >= 50 && y < 90;
    return inside ? inSquare.GetRow(y - 50)[3 * (x - inLeft) + c] : inBack.GetRow(y)[3 * x + c];
  });
}

// Runs frames 1 to 6 through the stage and returns the result image of the last.
Image RunSquare(PlayTimeProcess* ioStage) {
  const Image back = vek::testing::RandomBytes(160, 120, vek::gfx::PixelFormat_RGB, 11, false);
  const Image square = vek::testing::RandomBytes(40, 40, vek::gfx::PixelFormat_RGB, 12, false);
  PlayTimeContext context;
  context.mProcessingWidth = 160;
  context.mProcessingHeight = 120;
  Image previous;
  for (uint32_t id = 1; id <= 6; ++id) {
    context.mReferenceImage = previous;
    context.mCurrentImage = SquareFrame(back, square, 30 + 3 * int(id));
    context.mCurrentFrameId = id;
    context.mReferenceFrameId = id - 1;
    context.mMatte = Filled(160, 120, 100);
    ioStage->Process(context);
    previous = context.mCurrentImage;
  }
  return context.mMatte;
}

TEST_F(PointMotionTest, CornerStageMarksTheMovingSquare) {
  for (int mode : {8, 9, 16}) {
    PlayTimeProcess* stage = CreateMotionDetector(Mode(mode), 160, 120);
    ASSERT_NE(dynamic_cast<KLTMotionDetector*>(stage), nullptr);
    EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_YUV), int(vek::gfx::PixelFormat_RGB));
    const Image result = RunSquare(stage);
    // Columns through the square (now at 48..87, rows 50..89) against columns far from it, both
    // below the square's top where the painting has been filled down.
    long square = 0, still = 0;
    for (int y = 60; y < 120; ++y) {
      for (int x = 50; x < 86; ++x) square += result.GetRow(y)[x];
      for (int x = 110; x < 146; ++x) still += result.GetRow(y)[x];
    }
    EXPECT_GT(square, still + 60 * 36 * 10) << mode;
    if (mode == 8) {
      // The picture of the tracks replaced the result: the still part is black but for the dots
      // of its tracks.
      int black = 0;
      for (int y = 60; y < 120; ++y)
        for (int x = 110; x < 146; ++x) black += result.GetRow(y)[x] == 0;
      EXPECT_GT(black, 60 * 36 * 8 / 10);
    } else {
      // Elsewhere the result moved from 100 only by the blend toward the centred motion.
      EXPECT_NEAR(result.GetRow(110)[150], mode == 9 ? (300 + 127) / 4 : 100, 30) << mode;
    }
    delete stage;
  }
}

TEST_F(PointMotionTest, MarkersFollowTheGlyphStrings) {
  // The glyphs as written down for the stage, independent of its own table.
  const char* rows[5] = {"  x  x   xxxxxxx   xxxxxxxxxxxxxxxxx   x x x xxxxx",
                         "  x   x x x   xx   x  x  x   xx x x xxx   x  x    ",
                         "xxxxx  x  x   xxxxxx  x  xxxxxx x x x x x   xxxxxx",
                         "  x   x x x   xx   x  x  x   xx x x xxx   x      x",
                         "  x  x   xxxxxxx   xxxxxxxxxxxxxxxxx   x x x xxxxx"};
  std::vector<TrackInfo> tracks;
  for (int g = 0; g < 10; ++g) {
    TrackInfo track;
    track.mX = float(5 + 10 * g) + 0.7f;
    track.mY = 5.4f;
    track.mGroupId = g;
    tracks.push_back(track);
  }
  Image result = Filled(110, 12, 0);
  SURFMotionDetector::DrawTracks(tracks, result);
  for (int g = 0; g < 10; ++g)
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) {
        // The zero-length motion line marks the centre too.
        const bool marked = rows[r][5 * g + c] != ' ' || (r == 2 && c == 2);
        EXPECT_EQ(result.GetRow(3 + r)[3 + 10 * g + c], marked ? 255 : 0) << "glyph " << g << " " << r << ", " << c;
      }
  // Nothing outside the markers.
  for (int x = 0; x < 110; ++x) EXPECT_EQ(result.GetRow(10)[x], 0);
}

TEST_F(PointMotionTest, OtherGroupsAreAPixelAndBorderTracksOnlyALine) {
  TrackInfo grouped;  // group 12 at (20, 10), moving (6, 0)
  grouped.mX = 20.0f;
  grouped.mY = 10.0f;
  grouped.mDx = 6.0f;
  grouped.mGroupId = 12;
  TrackInfo border;  // group 0 one pixel from the left border, moving (0, 5)
  border.mX = 1.0f;
  border.mY = 10.0f;
  border.mDy = 5.0f;
  border.mGroupId = 0;
  Image result = Filled(40, 20, 0);
  SURFMotionDetector::DrawTracks({grouped, border}, result);
  int marked = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) marked += result.GetRow(y)[x] == 255;
  // Seven pixels of the first line, six of the second, and no marker pixel beyond them.
  EXPECT_EQ(marked, 13);
  EXPECT_EQ(result.GetRow(10)[26], 255);
  EXPECT_EQ(result.GetRow(15)[1], 255);
  EXPECT_EQ(result.GetRow(9)[0], 0);
  EXPECT_EQ(result.GetRow(11)[21], 0);
}

TEST_F(PointMotionTest, PointStageAcceptsOnlyItsModeAndDrawsItsTracks) {
  VEK_REQUIRE_TEST_DATA(camera, vek::testing::data::kCamera);
  Image photo = vek::testing::LoadPhoto(vek::testing::data::kCamera, vek::gfx::PixelFormat_RGB);
  ASSERT_TRUE(photo.IsValid());
  photo.Resize(160, 120, 1);
  for (int mode : {14, 15}) {
    PlayTimeProcess* stage = CreateMotionDetector(Mode(mode), 160, 120);
    auto* detector = dynamic_cast<SURFMotionDetector*>(stage);
    ASSERT_NE(detector, nullptr);
    PlayTimeContext context;
    context.mProcessingWidth = 160;
    context.mProcessingHeight = 120;
    Image previous;
    for (uint32_t id = 1; id <= 3; ++id) {
      context.mReferenceImage = previous;
      context.mCurrentImage = vek::testing::Displaced(photo, 2 * int(id), int(id));
      context.mCurrentFrameId = id;
      context.mReferenceFrameId = id - 1;
      context.mMatte = Filled(160, 120, 77);
      stage->Process(context);
      previous = context.mCurrentImage;
    }
    // Mode 14 takes the processing image as it is; mode 15 asks for colour.
    EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_YUV),
              mode == 14 ? int(vek::gfx::PixelFormat_YUV) : int(vek::gfx::PixelFormat_RGB));
    std::vector<TrackInfo> infos;
    std::vector<int32_t> ended;
    detector->GetTracker()->GetTracks(infos, ended);
    ASSERT_FALSE(infos.empty()) << mode;
    // The result was cleared and shows only the tracker's drawing: markers or lines at 255 and,
    // in mode 15 only, the histogram of the frame's motions (2, 1) right of and below the centre.
    int bright = 0, other = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint8_t v = context.mMatte.GetRow(y)[x];
        bright += v == 255;
        other += v != 0 && v != 255;
      }
    EXPECT_GT(bright, 0) << mode;
    const int hx = int(2.0 * 120 / 21.0) + 80, hy = int(1.0 * 120 / 21.0) + 60;
    if (mode == 14)
      EXPECT_EQ(other, 0);
    else
      EXPECT_GT(context.mMatte.GetRow(hy)[hx], 0);
    // It keeps itself for its own mode only.
    PlayTimeProcess* kept = stage->Reconfigure(Mode(mode), 160, 120);
    EXPECT_EQ(kept, stage);
    PlayTimeProcess* replaced = kept->Reconfigure(Mode(mode == 14 ? 15 : 14), 160, 120);
    EXPECT_NE(dynamic_cast<SURFMotionDetector*>(replaced), nullptr);
    delete replaced;
  }
}

}  // namespace
}  // namespace lumora
