// The black-bar stage on the coffee photo with pillarbox bars painted in by the test: widths found
// per mode, the matte neutralised or left alone, the 20-detection history, and the choice of stage
// on reconfiguration.
#include "unit_webcam_service/playtime/engine/post/BlackBarBase.h"
#include "unit_webcam_service/playtime/engine/post/BlackBarDetector.h"
#include "unit_webcam_service/playtime/engine/post/BlackBarStage.h"

#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumora {
namespace {

using vek::gfx::Image;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt8;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kInputWidth = 1280;

// The processing frame: 320 x 200 of the photo (a part bright near both edges), with dark bars of the given widths in the first
// inRows rows (all rows when negative).
Image WithBars(const Image& inPhoto, int inLeft, int inRight, int inRows = -1) {
  Image frame(kWidth, kHeight, PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* source = inPhoto.GetRow(y) + 3 * 60;
    uint8_t* row = frame.GetWritableRow(y);
    std::memcpy(row, source, 3 * kWidth);
    if (inRows >= 0 && y >= inRows) continue;
    for (int x = 0; x < kWidth; ++x) {
      if (x < inLeft || x >= kWidth - inRight) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(x % 5);
    }
  }
  return frame;
}

uint8_t MatteValue(int inX, int inY) { return uint8_t((inX * 3 + inY * 7) % 256); }

PlayTimeParams Params(int inMode) {
  PlayTimeParams params;
  params.mBlackBar = inMode;
  return params;
}

// A context at the processing size with a full input 4 times as wide, and a patterned matte.
struct BarFrame {
  BarFrame(int inMode, const Image& inFrame) : params(Params(inMode)) {
    context.SetProcessingSize(kWidth, kHeight, false);
    context.SetParams(params);
    context.NewInput(inFrame, Image(kInputWidth, 4 * kHeight, PixelFormat_UInt8), 0);
    context.mMatte = Image(kWidth, kHeight, PixelFormat_UInt8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) context.mMatte.GetWritableRow(y)[x] = MatteValue(x, y);
  }
  PlayTimeParams params;
  PlayTimeContext context;
};

class BlackBars : public ::testing::Test {
protected:
  void SetUp() override {
    VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
    mPhoto = vek::gfx::filtertest::DecodeRGB(coffee);
    ASSERT_TRUE(mPhoto.IsValid());
  }
  Image mPhoto;
};

TEST_F(BlackBars, WidthsAndMattePerMode) {
  const Image frame = WithBars(mPhoto, 40, 40);
  struct Case {
    int mode;
    int reported;  // both sides
    int length;    // pixels set to 128 from each edge
    int ramp;
  } cases[] = {{4, 161, 0, 0}, {3, 161, 0, 0}, {2, 0, 40, 16}, {7, 0, 40, 16}, {1, 0, 56, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<PlayTimeProcess> stage(CreateBlackBarStage(Params(c.mode), kWidth, kHeight));
    auto* detector = dynamic_cast<BlackBarDetector*>(stage.get());
    ASSERT_NE(detector, nullptr);
    BarFrame f(c.mode, frame);
    stage->Process(f.context);
    EXPECT_EQ(f.context.mBlackBars[0], c.reported) << "mode " << c.mode;
    EXPECT_EQ(f.context.mBlackBars[1], c.reported) << "mode " << c.mode;
    // 40 of 320 processing pixels are 160 of the 1280 input pixels.
    EXPECT_EQ(detector->GetHistory(BlackBarDetector::kLeft), std::vector<int>{160});
    EXPECT_EQ(detector->GetHistory(BlackBarDetector::kRight), std::vector<int>{160});
    const Image& matte = f.context.mMatte;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = matte.GetRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const int d = std::min(x, kWidth - 1 - x);  // distance from the nearer edge
        int expected = MatteValue(x, y);
        if (d < c.length)
          expected = 128;
        else if (d < c.length + c.ramp)
          expected = 128 + (expected - 128) * (d - c.length) / c.ramp;
        ASSERT_EQ(row[x], expected) << "mode " << c.mode << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(BlackBars, SidesAreFoundApartAndOnlyInEnoughRows) {
  struct Case {
    int mode;
    int left, right, rows;
    int foundLeft, foundRight;
  } cases[] = {
      {4, 20, 0, -1, 81, 0},         // one side only: 20 px -> 80
      {4, 0, 12, -1, 0, 49},         // 12 px -> 48
      {4, 40, 40, 90, 0, 0},         // 45 % of the rows
      {4, 40, 40, 110, 161, 161},    // 55 %
      {3, 40, 40, 150, 0, 0},        // 75 %, below the 80 % of mode 3
      {3, 40, 40, 170, 161, 161},    // 85 %
      {4, 0, 0, -1, 0, 0},           // no bars at all
      {4, 90, 90, -1, 0, 0},         // dark over the whole quarter: counted nowhere
  };
  for (const Case& c : cases) {
    BlackBarDetector stage(Params(c.mode), kWidth, kHeight);
    BarFrame f(c.mode, WithBars(mPhoto, c.left, c.right, c.rows));
    const Image matte = f.context.mMatte;
    stage.Process(f.context);
    EXPECT_EQ(f.context.mBlackBars[0], c.foundLeft) << c.left << " " << c.right << " rows " << c.rows;
    EXPECT_EQ(f.context.mBlackBars[1], c.foundRight) << c.left << " " << c.right << " rows " << c.rows;
    EXPECT_EQ(stage.GetHistory(0).size(), c.foundLeft ? 1u : 0u);
    EXPECT_EQ(stage.GetHistory(1).size(), c.foundRight ? 1u : 0u);
    EXPECT_EQ(f.context.mMatte.GetData(), matte.GetData());
  }
}

TEST_F(BlackBars, NarrowingAtOnceWideningAfterTwentyDetections) {
  BlackBarDetector stage(Params(4), kWidth, kHeight);
  const Image wide = WithBars(mPhoto, 40, 40), narrow = WithBars(mPhoto, 30, 30), none = WithBars(mPhoto, 0, 0);
  auto run = [&](const Image& inFrame) {
    BarFrame f(4, inFrame);
    stage.Process(f.context);
    return f.context.mBlackBars[0];
  };
  EXPECT_EQ(run(wide), 161);
  EXPECT_EQ(run(narrow), 121);
  // Frames without bars add nothing to the history.
  EXPECT_EQ(run(none), 0);
  for (int i = 1; i < 20; ++i) ASSERT_EQ(run(wide), 121) << "detection " << i;
  EXPECT_EQ(run(wide), 161);
  EXPECT_EQ(stage.GetHistory(0).size(), 20u);
}

TEST(BlackBarDetector, PushWidthKeepsTheLastTwentyAndGivesTheSmallest) {
  BlackBarDetector stage(Params(2), 8, 8);
  EXPECT_EQ(stage.PushWidth(0, 50), 50);
  EXPECT_EQ(stage.PushWidth(0, 30), 30);
  EXPECT_EQ(stage.PushWidth(1, 70), 70);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(stage.PushWidth(0, 60), 30);
  EXPECT_EQ(stage.PushWidth(0, 60), 60);  // the 30 has left
  EXPECT_EQ(stage.GetHistory(0).size(), 20u);
}

TEST(BlackBarDetector, FramesTooNarrowFindNothing) {
  for (int width : {1, 3, 4, 7}) {
    Image frame(uint32_t(width), 6, PixelFormat_UInt8);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < width; ++x) frame.GetWritableRow(y)[x] = x == 0 ? 0 : 200;
    testing::Frame f(Params(4), frame);
    BlackBarDetector stage(Params(4), width, 6);
    stage.Process(f.context);
    EXPECT_EQ(f.context.mBlackBars[0], 0) << width;
    EXPECT_TRUE(stage.GetHistory(0).empty()) << width;
  }
}

TEST(BlackBarStage, ReconfigurationKeepsOrReplacesTheStage) {
  PlayTimeProcess* stage = CreateBlackBarStage(Params(2), 8, 8);
  auto* detector = dynamic_cast<BlackBarDetector*>(stage);
  ASSERT_NE(detector, nullptr);
  detector->PushWidth(0, 40);
  detector->PushWidth(1, 40);
  // 2 -> 3 keeps the detector with empty histories and the new parameters.
  EXPECT_EQ(stage->Reconfigure(Params(3), 8, 8), stage);
  EXPECT_TRUE(detector->GetHistory(0).empty());
  EXPECT_TRUE(detector->GetHistory(1).empty());
  EXPECT_EQ(detector->GetParams().mBlackBar, 3);
  // 3 -> 0: the plain stage, which reports no bars.
  stage = stage->Reconfigure(Params(0), 8, 8);
  ASSERT_EQ(dynamic_cast<BlackBarDetector*>(stage), nullptr);
  ASSERT_NE(dynamic_cast<BlackBarBase*>(stage), nullptr);
  EXPECT_EQ(stage->Reconfigure(Params(0), 8, 8), stage);
  testing::Frame f(Params(0), testing::Filled(8, 8, PixelFormat_RGB, 0));
  f.context.mBlackBars[0] = f.context.mBlackBars[1] = 9;
  stage->Process(f.context);
  EXPECT_EQ(f.context.mBlackBars[0], 0);
  EXPECT_EQ(f.context.mBlackBars[1], 0);
  // 0 -> 5: a detector again.
  stage = stage->Reconfigure(Params(5), 8, 8);
  EXPECT_NE(dynamic_cast<BlackBarDetector*>(stage), nullptr);
  delete stage;
}

}  // namespace
}  // namespace lumora
