// The scene-change and non-natural stages: hand-made frames whose histogram distance or share of
// identical neighbours is known, and the real photos.
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/DetectSceneChange.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NonNaturalDetector.h"
#include "unit_webcam_service/playtime/motion/stages/NullNonNaturalDetector.h"
#include "unit_webcam_service/playtime/motion/stages/SceneChangeDetector.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;
using vek::gfx::Image;
using vek::testing::MakeImage;

// A colour frame: pixel (x, y) gets the colour the function picks (three bytes).
template <class F>
Image Colour(int inWidth, int inHeight, F&& inPick, int32_t inFormat = vek::gfx::PixelFormat_RGB) {
  return MakeImage(inWidth, inHeight, inFormat, [&](int x, int y, int c) { return uint8_t(inPick(x, y, c)); });
}

Image Photo(std::string_view inName) {
  Image photo = vek::testing::LoadPhoto(inName, vek::gfx::PixelFormat_RGB);
  if (photo.IsValid()) photo.Resize(320, 180, 2);
  return photo;
}

TEST(SceneChangeTest, SamplingStepLeavesAbout64By48Samples) {
  struct Case {
    int width, height, step;
  } cases[] = {
      {160, 120, 3}, {256, 144, 3}, {320, 180, 4}, {1280, 720, 15}, {65, 49, 2}, {64, 4000, 1}, {10, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lumora::SceneChangeStep(c.width, c.height), c.step) << c.width << "x" << c.height;
}

TEST(SceneChangeTest, WeightFollowsTheHistogramDistance) {
  // 10 x 10 frames (step 1): the previous frame has n pixels of another bin, so the distance is
  // 2n / 200.
  const auto colourA = [](int, int, int c) { return c == 0 ? 40 : 90; };
  const Image current = Colour(10, 10, colourA);
  struct Case {
    int moved;
    float weight;
  } cases[] = {
      {0, 0.0f},    // D = 0
      {9, 0.0f},    // D = 0.09
      {20, 0.05f},  // D = 0.2: (0.2 - 0.1) x 0.5
      {30, 0.1f},   // D = 0.3: the two pieces meet
      {40, 0.55f},  // D = 0.4: (0.4 - 0.3) x 4.5 + 0.1
      {50, 1.0f},   // D = 0.5
      {100, 1.0f},  // disjoint
  };
  for (const Case& c : cases) {
    const Image previous = Colour(10, 10, [&](int x, int y, int ch) { return y * 10 + x < c.moved ? 200 : colourA(x, y, ch); });
    float weight = -1;
    ASSERT_TRUE(lumora::DetectSceneChange(current, previous, weight));
    EXPECT_NEAR(weight, c.weight, 1e-6) << c.moved << " pixels moved";
  }
}

TEST(SceneChangeTest, OnlySampledPixelsCount) {
  // 160 x 120 is sampled every third pixel and row.
  const Image current = Colour(160, 120, [](int, int, int) { return 30; });
  const Image offGrid = Colour(160, 120, [](int x, int y, int) { return x % 3 && y % 3 ? 250 : 30; });
  const Image onGrid = Colour(160, 120, [](int x, int y, int) { return x % 3 == 0 && y % 3 == 0 ? 250 : 30; });
  float weight = -1;
  ASSERT_TRUE(lumora::DetectSceneChange(current, offGrid, weight));
  EXPECT_EQ(weight, 0.0f);
  ASSERT_TRUE(lumora::DetectSceneChange(current, onGrid, weight));
  EXPECT_EQ(weight, 1.0f);
}

// The histogram is kept per thread between calls: over frames of changing sizes, equal frames
// still weigh 0 right after disjoint ones weighed 1.
TEST(SceneChangeTest, CallsOfChangingSizesShareNothing) {
  const int sizes[][2] = {{10, 10}, {160, 120}, {65, 49}, {10, 10}, {320, 180}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
    const Image dark = Colour(size[0], size[1], [](int, int, int) { return 30; });
    const Image light = Colour(size[0], size[1], [](int, int, int) { return 250; });
    float weight = -1;
    ASSERT_TRUE(lumora::DetectSceneChange(dark, light, weight));
    EXPECT_EQ(weight, 1.0f);
    ASSERT_TRUE(lumora::DetectSceneChange(light, vek::testing::Copy(light), weight));
    EXPECT_EQ(weight, 0.0f);
  }
}

TEST(SceneChangeTest, UnusableFramesWeighOne) {
  const Image frame = Colour(20, 10, [](int, int, int) { return 30; });
  const Image frames[] = {
      Colour(21, 10, [](int, int, int) { return 30; }),
      Colour(20, 10, [](int, int, int) { return 30; }, vek::gfx::PixelFormat_BGR),
      Image(),
  };
  for (const Image& other : frames) {
    float weight = 0;
    EXPECT_FALSE(lumora::DetectSceneChange(frame, other, weight));
    EXPECT_EQ(weight, 1.0f);
  }
}

TEST(SceneChangeTest, StageComparesWithTheReferenceFrame) {
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateSceneChangeDetector(PlayTimeParams(), 20, 10));
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_YUV), vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(stage->Reconfigure(PlayTimeParams(), 40, 20), stage.get());
  PlayTimeContext context;
  // The same colours, one frame in "BGR": converted before comparing.
  context.mCurrentImage = Colour(20, 10, [](int, int, int c) { return 40 * (c + 1); });
  context.mReferenceImage = Colour(20, 10, [](int, int, int c) { return 40 * (3 - c); }, vek::gfx::PixelFormat_BGR);
  context.mCurrentFrameId = 5;
  context.mSceneChange = 0.5;
  // No reference frame: a new scene.
  stage->Process(context);
  EXPECT_EQ(context.mSceneChange, 1.0);
  context.mReferenceFrameId = 4;
  stage->Process(context);
  EXPECT_EQ(context.mSceneChange, 0.0);
  static_cast<lumora::SceneChangeDetector*>(stage.get())->mEnabled = false;
  stage->Process(context);
  EXPECT_EQ(context.mSceneChange, 1.0);
}

TEST(SceneChangeTest, PhotosAgainstThemselvesAndEachOther) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  const Image astronaut = Photo(vek::testing::data::kAstronaut);
  const Image coffee = Photo(vek::testing::data::kCoffee);
  float weight = -1;
  ASSERT_TRUE(lumora::DetectSceneChange(astronaut, vek::testing::Copy(astronaut), weight));
  EXPECT_EQ(weight, 0.0f);
  ASSERT_TRUE(lumora::DetectSceneChange(astronaut, coffee, weight));
  EXPECT_EQ(weight, 1.0f);
}

PlayTimeParams NonNaturalOn(int32_t inResultType = vek::gfx::PixelFormat_UInt8) {
  PlayTimeParams params;
  params.mNonNaturalDetection = true;
  params.mTemplatePixelType = inResultType;
  return params;
}

// An 80 x 50 frame: rows are constant, and a row repeats the one above when y % 5 == 0. The
// centre window (rows 10..39, columns 10..69) then has all 1,800 left pairs and 6 x 60 upper
// pairs identical: 60 % of its 3,600 pairs.
Image SixtyPercent() {
  return Colour(80, 50, [](int, int y, int) {
    int level = 0;
    for (int row = 1; row <= y; ++row)
      if (row % 5) level ^= 1;
    return level * 100;
  });
}

TEST(NonNaturalTest, ShareOfIdenticalPairsGivesTheWeight) {
  struct Case {
    const char* name;
    Image frame;
    double weight;
  } cases[] = {
      {"flat", Colour(320, 180, [](int, int, int) { return 77; }), 0.0},
      {"60 per cent", SixtyPercent(), 0.5},
      // Identical along rows only: exactly half the pairs.
      {"half", Colour(80, 50, [](int, int y, int) { return (y % 2) * 100; }), 1.0},
      // Every pair differs by 3 in total (one per channel): not identical.
      {"gentle ramp", Colour(80, 50, [](int x, int y, int) { return (x + y) % 200; }), 1.0},
      // 14 rows leave 9 rows in the window, 12 columns 9 columns: too small to rate.
      {"short", Colour(80, 14, [](int, int, int) { return 77; }), 1.0},
      {"narrow", Colour(12, 50, [](int, int, int) { return 77; }), 1.0},
      {"small but rated", Colour(16, 20, [](int, int, int) { return 77; }), 0.0},
      {"four bytes", Colour(80, 50, [](int, int, int) { return 77; }, vek::gfx::PixelFormat_BGRA), 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(lumora::NonNaturalDetector::Rate(c.frame), c.weight, 1e-12) << c.name;
}

TEST(NonNaturalTest, ResultIsPulledToMidGreyByTheWeight) {
  struct Case {
    const char* name;
    Image frame;
    int32_t type;
    std::vector<int> before;
    std::vector<int> after;
  } cases[] = {
      // Weight 0: filled with 0.5 grey, truncated: 127 and 32767.
      {"flat 8-bit", Colour(80, 50, [](int, int, int) { return 9; }), vek::gfx::PixelFormat_UInt8, {0, 128, 255}, {127, 127, 127}},
      {"flat 16-bit", Colour(80, 50, [](int, int, int) { return 9; }), vek::gfx::PixelFormat_UInt16, {0, 40000, 65535},
       {32767, 32767, 32767}},
      // Weight 0.5, k = 128: 128 + ((128 (v - 128)) >> 8).
      {"half 8-bit", SixtyPercent(), vek::gfx::PixelFormat_UInt8, {0, 1, 128, 129, 255}, {64, 64, 128, 128, 191}},
      {"half 16-bit", SixtyPercent(), vek::gfx::PixelFormat_UInt16, {0, 1, 32768, 65535}, {16384, 16384, 32768, 49151}},
      {"natural", Colour(80, 50, [](int x, int y, int) { return (x * 7 + y * 13) % 250; }), vek::gfx::PixelFormat_UInt8,
       {0, 77, 255}, {0, 77, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PlayTimeProcess> stage(lumora::CreateNonNaturalDetector(NonNaturalOn(c.type), 80, 50));
    PlayTimeContext context;
    context.mCurrentImage = c.frame;
    context.mMatte = Image(uint32_t(c.before.size()), 1, c.type);
    for (size_t i = 0; i < c.before.size(); ++i) {
      if (c.type == vek::gfx::PixelFormat_UInt16)
        reinterpret_cast<uint16_t*>(context.mMatte.GetWritableRow(0))[i] = uint16_t(c.before[i]);
      else
        context.mMatte.GetWritableRow(0)[i] = uint8_t(c.before[i]);
    }
    stage->Process(context);
    for (size_t i = 0; i < c.after.size(); ++i) {
      const int value = c.type == vek::gfx::PixelFormat_UInt16
                            ? reinterpret_cast<const uint16_t*>(context.mMatte.GetRow(0))[i]
                            : context.mMatte.GetRow(0)[i];
      EXPECT_EQ(value, c.after[i]) << "pixel " << i;
    }
  }
}

TEST(NonNaturalTest, StagesFollowTheSwitch) {
  PlayTimeParams off;
  PlayTimeProcess* stage = lumora::CreateNonNaturalDetector(off, 80, 50);
  ASSERT_NE(dynamic_cast<lumora::NullNonNaturalDetector*>(stage), nullptr);
  EXPECT_EQ(stage->Reconfigure(off, 10, 10), stage);
  PlayTimeContext context;
  context.mNonNaturalScore = 0.25;
  context.mCurrentImage = Colour(80, 50, [](int, int, int) { return 9; });
  stage->Process(context);
  EXPECT_EQ(context.mNonNaturalScore, 1.0);

  stage = stage->Reconfigure(NonNaturalOn(), 80, 50);
  ASSERT_NE(dynamic_cast<lumora::NonNaturalDetector*>(stage), nullptr);
  EXPECT_EQ(stage->Reconfigure(NonNaturalOn(), 640, 480), stage);
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_BGRA), vek::gfx::PixelFormat_BGRA);
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_YUV), vek::gfx::PixelFormat_RGB);
  stage->Process(context);
  EXPECT_EQ(context.mNonNaturalScore, 0.0);
  stage = stage->Reconfigure(off, 80, 50);
  EXPECT_NE(dynamic_cast<lumora::NullNonNaturalDetector*>(stage), nullptr);
  delete stage;
}

TEST(NonNaturalTest, PhotosRateNatural) {
  for (const std::string_view name : {vek::testing::data::kAstronaut, vek::testing::data::kCamera,
                                      vek::testing::data::kCoffee, vek::testing::data::kChelsea}) {
    VEK_REQUIRE_TEST_DATA(path, name);
    const Image photo = Photo(name);
    ASSERT_EQ(photo.GetFormat(), vek::gfx::PixelFormat_RGB) << name;
    EXPECT_EQ(lumora::NonNaturalDetector::Rate(photo), 1.0) << name;
  }
}

}  // namespace
