// The background detector's depth pass on made depth pictures: a near head and body with a face,
// at two heights (the band widths scale with the height), the fixed and the dynamic cut-off, the
// debug views, the agreement of depth and torso and the finish of the matte. Expected pixels are
// worked out from the disc and band rules by hand; the made video's cut-out checks the trimap's
// sure regions.
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumora::BackgroundDetector;
using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using vek::gfx::Image;

using Settings = std::vector<std::pair<std::string, vek::Variant>>;

PlayTimeParams Params(const Settings& inSettings) {
  PlayTimeParams params;
  params.mMotionDetection = 17;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  for (const auto& [key, value] : inSettings) params.mCustom[key] = value;
  return params;
}

class Probe : public BackgroundDetector {
public:
  using BackgroundDetector::BackgroundDetector;
  using BackgroundDetector::mCutoffValue;
  using BackgroundDetector::mDepthAgreement;
  using BackgroundDetector::mDepthLevel;
  using BackgroundDetector::mDepthResized;
};

Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * int(image.GetBytesPerPixel()); ++x) row[x] = inValue;
  }
  return image;
}

// Pixels with dx^2 + dy^2 <= r^2 take the value.
void Disc(Image& ioImage, int inX, int inY, int inRadius, uint8_t inValue) {
  for (int y = 0; y < int(ioImage.GetHeight()); ++y)
    for (int x = 0; x < int(ioImage.GetWidth()); ++x)
      if ((x - inX) * (x - inX) + (y - inY) * (y - inY) <= inRadius * inRadius) ioImage.GetWritableRow(y)[x] = inValue;
}

int At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

// A person of head and body discs, nearer than the background, with the face box over the head,
// laid out for 320 x 180 and scaled to the height: head centre (w/2, 60) radius 20, body centre
// (w/2, 170) radius 50, face (w/2 - 20, 40) to (w/2 + 20, 80).
struct DepthScene {
  Image depth;
  vek::Rect face;
};

DepthScene MakeScene(int inWidth, int inHeight, uint8_t inNear, uint8_t inFar) {
  const double s = inHeight / 180.0;
  DepthScene scene{Filled(inWidth, inHeight, vek::gfx::PixelFormat_UInt8, inFar), {}};
  const int centre = inWidth / 2;
  Disc(scene.depth, centre, int(60 * s), int(20 * s), inNear);
  Disc(scene.depth, centre, int(170 * s), int(50 * s), inNear);
  scene.face = vek::Rect{centre - int(20 * s), int(40 * s), centre + int(20 * s), int(80 * s)};
  return scene;
}

struct Expected {
  int x;
  int y;
  int value;
};

void ExpectPixels(const Image& inImage, const std::vector<Expected>& inPixels) {
  for (const Expected& pixel : inPixels) {
    SCOPED_TRACE(std::to_string(pixel.x) + "," + std::to_string(pixel.y));
    EXPECT_EQ(At(inImage, pixel.x, pixel.y), pixel.value);
  }
}

struct HeightCase {
  int width;
  int height;
  std::vector<Expected> pixels;
};

// At 320 x 180 the outer band is 6 steps and the border 1; the raised discs have radius 30 around
// (160, 48) and (160, 60). At 256 x 144 the band is 4 steps; the discs have radius 24 around
// (128, 38) and (128, 48); the body's top row is 96.
const HeightCase kHeights[] = {
    {320,
     180,
     {{160, 18, 128}, {160, 17, 0},   {130, 48, 128}, {129, 48, 0},   {190, 48, 128}, {191, 48, 0},
      {160, 90, 128}, {160, 40, 128}, {160, 41, 255}, {160, 60, 255}, {160, 120, 128}, {160, 121, 255},
      {160, 114, 128}, {160, 113, 0}, {160, 170, 255}, {5, 5, 0}}},
    {256,
     144,
     {{128, 14, 128}, {128, 13, 0}, {104, 38, 128}, {103, 38, 0}, {128, 72, 128}, {128, 96, 128},
      {128, 97, 255}, {128, 92, 128}, {128, 91, 0}, {128, 136, 255}, {5, 5, 0}}},
};

TEST(BackgroundDetectorDepthTest, TrimapOfNearDiscsWithAFace) {
  for (const HeightCase& size : kHeights) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    // The fixed cut-off: above 100 is near.
    Probe stage(Params({{"useDynamicForegroundDepthCutoff", false}, {"foregroundDepthCutoff", 100}}), size.width,
                size.height);
    ASSERT_TRUE(stage.IsComplete());
    EXPECT_EQ(stage.ScaledSteps(6), size.height == 180 ? 6 : 4);
    EXPECT_EQ(stage.ScaledSteps(1), 1);
    const DepthScene scene = MakeScene(size.width, size.height, 120, 30);
    PlayTimeContext context;
    Image trimap;
    Image debug;
    stage.RunDepthPass(context, scene.face, scene.depth, trimap, debug);
    ASSERT_TRUE(trimap.IsValid());
    ASSERT_EQ(trimap.GetFormat(), vek::gfx::PixelFormat_UInt8);
    ExpectPixels(trimap, size.pixels);
    EXPECT_FALSE(debug.IsValid());

    // The dynamic cut-off finds the person in front of the background by itself and gives the same
    // trimap; its start value of 140 would have found nobody.
    Probe dynamic(Params({}), size.width, size.height);
    Image dynamicTrimap;
    dynamic.RunDepthPass(context, scene.face, scene.depth, dynamicTrimap, debug);
    EXPECT_GT(dynamic.mCutoffValue, 30);
    EXPECT_LT(dynamic.mCutoffValue, 120);
    ExpectPixels(dynamicTrimap, size.pixels);
  }
}

TEST(BackgroundDetectorDepthTest, FixedCutoffIsStrictlyAbove) {
  // "foregroundDepthCutoff" 8: depth 9 is near, 8 is not.
  Probe stage(Params({{"useDynamicForegroundDepthCutoff", false}, {"foregroundDepthCutoff", 8}}), 320, 180);
  const DepthScene scene = MakeScene(320, 180, 9, 8);
  PlayTimeContext context;
  Image trimap;
  Image debug;
  stage.RunDepthPass(context, vek::Rect{}, scene.depth, trimap, debug);
  EXPECT_EQ(At(trimap, 160, 170), 255);
  EXPECT_EQ(At(trimap, 160, 60), 255);
  EXPECT_EQ(At(trimap, 5, 5), 0);
  // Without a face no disc is raised: above the head only the 6-step band.
  EXPECT_EQ(At(trimap, 160, 34), 128);
  EXPECT_EQ(At(trimap, 160, 33), 0);
}

TEST(BackgroundDetectorDepthTest, DepthOfAnotherSizeIsResampledFirst) {
  Probe stage(Params({{"useDynamicForegroundDepthCutoff", false}, {"foregroundDepthCutoff", 100}}), 320, 180);
  const DepthScene half = MakeScene(160, 90, 120, 30);
  const DepthScene full = MakeScene(320, 180, 120, 30);
  PlayTimeContext context;
  Image trimap;
  Image debug;
  stage.RunDepthPass(context, full.face, half.depth, trimap, debug);
  ASSERT_EQ(trimap.GetWidth(), 320u);
  ASSERT_EQ(trimap.GetHeight(), 180u);
  EXPECT_EQ(stage.mDepthResized.GetWidth(), 320u);
  EXPECT_EQ(stage.mDepthResized.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(At(trimap, 160, 170), 255);
  EXPECT_EQ(At(trimap, 160, 60), 255);
  EXPECT_EQ(At(trimap, 5, 5), 0);
  EXPECT_EQ(At(trimap, 160, 17), 0);
  EXPECT_EQ(At(trimap, 160, 18), 128);
}

TEST(BackgroundDetectorDepthTest, DebugViews) {
  DepthScene scene = MakeScene(320, 180, 200, 30);
  // A hole where nothing was measured.
  for (int y = 20; y < 23; ++y)
    for (int x = 20; x < 23; ++x) scene.depth.GetWritableRow(y)[x] = 0;
  PlayTimeContext context;
  // The frame is (100, 50, 0) everywhere.
  context.mCurrentImage = Image(320, 180, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 180; ++y) {
    uint8_t* row = context.mCurrentImage.GetWritableRow(y);
    for (int x = 0; x < 320; ++x) {
      row[3 * x] = 100;
      row[3 * x + 1] = 50;
      row[3 * x + 2] = 0;
    }
  }
  auto run = [&](const char* inView, bool inDynamic) {
    Probe stage(Params({{"bgDebug", inView},
                        {"useDynamicForegroundDepthCutoff", inDynamic},
                        {"foregroundDepthCutoff", 100}}),
                320, 180);
    Image trimap;
    Image debug;
    stage.RunDepthPass(context, scene.face, scene.depth, trimap, debug);
    return debug;
  };
  auto rgb = [](const Image& inImage, int inX, int inY) {
    const uint8_t* p = inImage.GetRow(inY) + 3 * inX;
    return std::vector<int>{p[0], p[1], p[2]};
  };

  const Image raw = run("Raw Depth", false);
  ASSERT_EQ(raw.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(At(raw, 160, 170), 200);
  EXPECT_EQ(At(raw, 21, 21), 0);
  EXPECT_EQ(At(raw, 5, 5), 30);

  const Image histogram = run("Depth Histogram", true);
  EXPECT_EQ(histogram.GetWidth(), 256u);
  EXPECT_EQ(histogram.GetHeight(), 100u);
  EXPECT_EQ(histogram.GetFormat(), vek::gfx::PixelFormat_RGB);
  // Drawn only when asked for.
  EXPECT_FALSE(run("Raw Depth ", true).IsValid());

  const Image cutoff = run("Depth Cutoff", false);
  ASSERT_EQ(cutoff.GetFormat(), vek::gfx::PixelFormat_RGB);
  ASSERT_EQ(cutoff.GetWidth(), 320u);
  EXPECT_EQ(rgb(cutoff, 160, 170), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(rgb(cutoff, 5, 5), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb(cutoff, 21, 21), (std::vector<int>{0, 0, 0}));

  // Thresholded, before the head discs and the bands.
  const Image filtered = run("Filtered Depth", false);
  ASSERT_EQ(filtered.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(At(filtered, 160, 170), 255);
  EXPECT_EQ(At(filtered, 160, 114), 0);
  EXPECT_EQ(At(filtered, 160, 18), 0);
  EXPECT_EQ(At(filtered, 5, 5), 0);

  // The frame and the trimap half and half.
  const Image blend = run("Depth Trimap", false);
  ASSERT_EQ(blend.GetFormat(), vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(rgb(blend, 160, 170), (std::vector<int>{177, 152, 127}));
  EXPECT_EQ(rgb(blend, 160, 114), (std::vector<int>{114, 89, 64}));
  EXPECT_EQ(rgb(blend, 5, 5), (std::vector<int>{50, 25, 0}));
}

// A picture of 40 x 20 whose first 5 rows hold the torso's sure pixels in columns 0 to 19; the
// trimap calls the first inNear columns of those rows near.
std::pair<Image, Image> AgreementPictures(int inNear) {
  Image torso = Filled(40, 20, vek::gfx::PixelFormat_UInt8, 128);
  Image trimap = Filled(40, 20, vek::gfx::PixelFormat_UInt8, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) {
      torso.GetWritableRow(y)[x] = 129;
      if (x < inNear) trimap.GetWritableRow(y)[x] = 255;
    }
  // Near pixels outside the torso do not count.
  trimap.GetWritableRow(10)[30] = 255;
  return {trimap, torso};
}

TEST(BackgroundDetectorDepthTest, AgreementRunsOverFramesAndSkipsTorsoWithoutSurePixels) {
  Probe stage(Params({{"useDepth", "Torso, Output, Finish"}}), 40, 20);
  // 90 of 100 torso pixels near: the first frame replaces the -1 outright.
  auto [trimap, torso] = AgreementPictures(18);
  EXPECT_FLOAT_EQ(stage.MeasureDepthAgreement(trimap, torso), 0.9f);
  EXPECT_FLOAT_EQ(stage.mDepthAgreement, 0.9f);
  // 50 of 100: 0.1 x 0.5 + 0.9 x 0.9.
  auto [trimap2, torso2] = AgreementPictures(10);
  EXPECT_FLOAT_EQ(stage.MeasureDepthAgreement(trimap2, torso2), 0.5f);
  EXPECT_FLOAT_EQ(stage.mDepthAgreement, 0.86f);
  // A torso of 128s has no sure pixel: nothing measured, the running value stays.
  const Image unsure = Filled(40, 20, vek::gfx::PixelFormat_UInt8, 128);
  EXPECT_FLOAT_EQ(stage.MeasureDepthAgreement(trimap, unsure), 0.0f);
  EXPECT_FLOAT_EQ(stage.mDepthAgreement, 0.86f);
}

// A person block x 120..199, y 60..179 of 255 inside a 2-pixel ring of 128, 0 around; face
// (140, 60) to (180, 100), so the region around the head is (125, 28) to (195, 100).
Image FinishTrimap() {
  Image trimap = Filled(320, 180, vek::gfx::PixelFormat_UInt8, 0);
  for (int y = 58; y < 180; ++y)
    for (int x = 118; x < 202; ++x) trimap.GetWritableRow(y)[x] = x >= 120 && x < 200 && y >= 60 ? 255 : 128;
  return trimap;
}

struct FinishCase {
  const char* useDepth;
  float agreement;
  std::vector<Expected> result;  // the matte starts at 200 everywhere
};

TEST(BackgroundDetectorDepthTest, FinishGrowsTheBandsAndClearsByAgreement) {
  const vek::Rect face{140, 60, 180, 100};
  const FinishCase cases[] = {
      // a = 0: 12 steps around the head, 2 more upwards; no band elsewhere; far pixels clear.
      {"Torso, Output, Finish",
       0.9f,
       {{160, 44, 200}, {160, 43, 0}, {160, 100, 255}, {119, 170, 200}, {117, 170, 0}, {5, 5, 0}}},
      // a = 4: 8 steps around the head, 2 upwards, then 4 everywhere.
      {"Torso, Output, Finish",
       0.7f,
       {{160, 44, 200}, {160, 43, 0}, {160, 100, 255}, {114, 170, 200}, {113, 170, 0}, {5, 5, 0}}},
      // a = 8: nothing clears.
      {"Torso, Output, Finish", 0.6f, {{160, 43, 200}, {160, 100, 255}, {113, 170, 200}, {5, 5, 200}}},
      // The default level only adds the near pixels, whatever the agreement.
      {"Torso and Output", 0.9f, {{160, 43, 200}, {160, 100, 255}, {5, 5, 200}}},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(std::string(c.useDepth) + " " + std::to_string(c.agreement));
    Probe stage(Params({{"useDepth", c.useDepth}}), 320, 180);
    Image trimap = FinishTrimap();
    Image result = Filled(320, 180, vek::gfx::PixelFormat_UInt8, 200);
    stage.FinishWithDepth(trimap, c.agreement, face, result);
    ExpectPixels(result, c.result);
  }
}

TEST(BackgroundDetectorDepthTest, ProcessLeavesTheTrimapAndAddsNearPixels) {
  PlayTimeParams params = Params({{"faceProcess", "Off"},
                                  {"useDynamicForegroundDepthCutoff", false},
                                  {"foregroundDepthCutoff", 100}});
  Probe stage(params, 320, 180);
  PlayTimeContext context;
  context.SetParams(params);
  context.mCurrentImage = Filled(320, 180, vek::gfx::PixelFormat_RGB, 90);
  context.mMatte = Filled(320, 180, vek::gfx::PixelFormat_UInt8, 0);
  context.mSideImages[0] = MakeScene(320, 180, 200, 30).depth;
  context.mSideImages[2] = Filled(8, 8, vek::gfx::PixelFormat_UInt8, 1);
  stage.Process(context);
  const Image& trimap = context.mSideImages[2];
  ASSERT_EQ(trimap.GetWidth(), 320u);
  EXPECT_EQ(At(trimap, 160, 170), 255);
  EXPECT_EQ(At(context.mMatte, 160, 170), 255);
  EXPECT_EQ(At(context.mMatte, 160, 114), 0);
  EXPECT_EQ(At(context.mMatte, 5, 5), 0);

  // Without a depth picture the trimap of the last frame does not linger.
  context.mSideImages[0].Reset();
  stage.Process(context);
  EXPECT_FALSE(context.mSideImages[2].IsValid());
}

TEST(BackgroundDetectorDepthTest, TrimapSureRegionsFollowTheCutOut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const vek::gfx::testing::HeadShouldersSequence sequence(320, 180);
  ASSERT_TRUE(sequence.IsValid());
  Probe stage(Params({}), 320, 180);
  PlayTimeContext context;
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const vek::gfx::testing::HeadShouldersFrame frame = sequence.Frame(index);
    Image depth = Filled(320, 180, vek::gfx::PixelFormat_UInt8, 40);
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x)
        if (frame.mCutOut.GetRow(y)[x] > 127) depth.GetWritableRow(y)[x] = 180;
    Image trimap;
    Image debug;
    stage.RunDepthPass(context, frame.mFaceBox, depth, trimap, debug);
    int near = 0;
    int wrongNear = 0;
    int wrongFar = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool person = frame.mCutOut.GetRow(y)[x] > 127;
        const int value = trimap.GetRow(y)[x];
        near += value == 255;
        wrongNear += value == 255 && !person;
        wrongFar += value == 0 && person;
      }
    EXPECT_GT(near, 1000);
    EXPECT_EQ(wrongNear, 0);
    EXPECT_EQ(wrongFar, 0);
  }
}

}  // namespace
