// The depth filter, deramp, remap and foreground-motion stages on small mattes: the remap tables
// against their formulas worked by hand, the deramp per pixel type, the filter kinds, and the
// previous matte left alone when it shares the matte's pixels.
#include "unit_webcam_service/playtime/engine/post/DepthDeramp.h"
#include "unit_webcam_service/playtime/engine/post/DepthFilterDetector.h"
#include "unit_webcam_service/playtime/engine/post/DepthPostStages.h"
#include "unit_webcam_service/playtime/engine/post/DepthRemap.h"
#include "unit_webcam_service/playtime/engine/post/ForegroundMotion.h"

#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace lumora {
namespace {

using testing::Filled;
using vek::gfx::Image;
using vek::gfx::PixelFormat_Float32;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt16;
using vek::gfx::PixelFormat_UInt8;

// One row of values as an 8-bit or 16-bit image.
Image Row(const std::vector<int>& inValues, int32_t inFormat) {
  Image image(uint32_t(inValues.size()), 1, inFormat);
  for (size_t i = 0; i < inValues.size(); ++i) {
    if (inFormat == PixelFormat_UInt16)
      reinterpret_cast<uint16_t*>(image.GetWritableRow(0))[i] = uint16_t(inValues[i]);
    else
      image.GetWritableRow(0)[i] = uint8_t(inValues[i]);
  }
  return image;
}

std::vector<int> Values(const Image& inImage) {
  std::vector<int> values;
  for (int y = 0; y < int(inImage.GetHeight()); ++y) {
    for (int x = 0; x < int(inImage.GetWidth()); ++x) {
      if (inImage.GetFormat() == PixelFormat_UInt16)
        values.push_back(reinterpret_cast<const uint16_t*>(inImage.GetRow(y))[x]);
      else
        values.push_back(inImage.GetRow(y)[x]);
    }
  }
  return values;
}

// Runs the stage on a context whose matte is inMatte and returns the matte.
Image RunOn(PlayTimeProcess& ioStage, const Image& inMatte, const Image* inScratch = nullptr) {
  testing::Frame frame(PlayTimeParams(), Filled(int(inMatte.GetWidth()), int(inMatte.GetHeight()), PixelFormat_RGB, 50));
  frame.context.mMatte = inMatte;
  if (inScratch) frame.context.mScratchImage = *inScratch;
  ioStage.Process(frame.context);
  return frame.context.mMatte;
}

PlayTimeParams RemapParams(int inMode) {
  PlayTimeParams params;
  params.mRemap = inMode;
  return params;
}

TEST(DepthRemap, TablesOfEveryMode) {
  struct Case {
    int mode;
    int32_t format;
    std::vector<int> in, out;
  } cases[] = {
      // Stretch: the used levels over the whole range; one level gives the middle.
      {1, PixelFormat_UInt8, {77, 77, 77}, {128, 128, 128}},
      {1, PixelFormat_UInt8, {100, 150, 125, 101}, {0, 255, 127, 5}},
      {1, PixelFormat_UInt16, {9, 9}, {32768, 32768}},
      {1, PixelFormat_UInt16, {1000, 3000, 2000}, {0, 65535, 32767}},
      // Equalise: {0, 0, 0, 200} on 4 x 1 -> 200 needs floor((f + 1) x 4 / 256) >= 3, f = 191.
      {2, PixelFormat_UInt8, {0, 0, 0, 200}, {0, 0, 0, 191}},
      {2, PixelFormat_UInt8, {200, 0, 0, 0}, {191, 0, 0, 0}},
      // Fixed gains 2, 5, 10, 20 about 128 (32768).
      {3, PixelFormat_UInt8, {64, 128, 160, 200, 0}, {0, 128, 192, 255, 0}},
      {4, PixelFormat_UInt8, {120, 140, 100}, {88, 188, 0}},
      {5, PixelFormat_UInt8, {130, 126}, {148, 108}},
      {6, PixelFormat_UInt8, {130, 133, 122}, {168, 228, 8}},
      {3, PixelFormat_UInt16, {16384, 40000, 60000}, {0, 47232, 65535}},
      // Threshold at the middle level.
      {7, PixelFormat_UInt8, {128, 129, 0, 255}, {0, 255, 0, 255}},
      {7, PixelFormat_UInt16, {32768, 32769}, {0, 65535}},
      // Other modes: the identity; mode 0: nothing.
      {9, PixelFormat_UInt8, {3, 128, 250}, {3, 128, 250}},
      {-4, PixelFormat_UInt16, {3, 40000}, {3, 40000}},
      {0, PixelFormat_UInt8, {3, 128, 250}, {3, 128, 250}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PlayTimeProcess> stage(CreateDepthRemap(RemapParams(c.mode), 0, 0));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(Values(RunOn(*stage, Row(c.in, c.format))), c.out) << "mode " << c.mode << " format " << c.format;
  }
}

TEST(DepthRemap, EqualisingEvenlySpreadLevelsIsNearlyTheIdentity) {
  // 256 x 3, every level 3 times: level j needs (f + 1) x 3 >= 3j, so j -> j - 1 (0 -> 0).
  Image matte(256, 3, PixelFormat_UInt8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) matte.GetWritableRow(y)[x] = uint8_t(x);
  DepthRemap stage(RemapParams(2));
  const Image out = RunOn(stage, matte);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(out.GetRow(y)[x], x == 0 ? 0 : x - 1) << x;
}

TEST(DepthRemap, ReconfigurationRebuildsTheFixedTable) {
  DepthRemap stage(RemapParams(3));
  EXPECT_EQ(Values(RunOn(stage, Row({160}, PixelFormat_UInt8))), std::vector<int>{192});
  // The 8-bit table does not serve a 16-bit matte.
  EXPECT_EQ(Values(RunOn(stage, Row({32768 + 32}, PixelFormat_UInt16))), std::vector<int>{32768 + 64});
  EXPECT_EQ(stage.Reconfigure(RemapParams(7), 4, 4), &stage);
  EXPECT_EQ(Values(RunOn(stage, Row({160}, PixelFormat_UInt8))), std::vector<int>{255});
}

TEST(DepthRemap, OtherMattesStayAsTheyAre) {
  DepthRemap stage(RemapParams(3));
  Image floats(2, 1, PixelFormat_Float32);
  reinterpret_cast<float*>(floats.GetWritableRow(0))[0] = 100.0f;
  reinterpret_cast<float*>(floats.GetWritableRow(0))[1] = 200.0f;
  const Image out = RunOn(stage, floats);
  EXPECT_EQ(reinterpret_cast<const float*>(out.GetRow(0))[1], 200.0f);
  // A matte without pixels.
  for (int mode : {1, 2, 3}) {
    DepthRemap empty(RemapParams(mode));
    EXPECT_FALSE(RunOn(empty, Image()).IsValid());
  }
}

PlayTimeParams DerampParams(bool inEnabled) {
  PlayTimeParams params;
  params.mAlgorithmFlag[params.mAlgorithm][7] = inEnabled ? 1 : 0;
  return params;
}

TEST(DepthDeramp, DifferenceAboutTheMiddlePerPixelType) {
  std::unique_ptr<PlayTimeProcess> stage(CreateDepthDeramp(DerampParams(true), 0, 0));
  struct Case {
    int32_t format;
    std::vector<int> r, f, out;
  } cases[] = {
      {PixelFormat_UInt8, {100, 255, 0, 10, 200}, {100, 0, 255, 20, 100}, {127, 255, 0, 117, 227}},
      {PixelFormat_UInt16, {500, 65535, 0, 40000}, {500, 0, 65535, 1000}, {32767, 65535, 0, 65535}},
  };
  for (const Case& c : cases) {
    const Image scratch = Row(c.f, c.format);
    EXPECT_EQ(Values(RunOn(*stage, Row(c.r, c.format), &scratch)), c.out) << c.format;
  }

  // Floats: 1 where the integer parts differ by 1 or more, else 0; NaN and infinities too.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float r[] = {2.5f, 1.9f, -0.5f, nan, inf, 3.0f};
  const float f[] = {1.7f, 1.2f, -1.5f, 0.0f, 0.0f, -inf};
  const float expected[] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  Image matte(6, 1, PixelFormat_Float32), scratch(6, 1, PixelFormat_Float32);
  std::memcpy(matte.GetWritableRow(0), r, sizeof(r));
  std::memcpy(scratch.GetWritableRow(0), f, sizeof(f));
  const Image out = RunOn(*stage, matte, &scratch);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(reinterpret_cast<const float*>(out.GetRow(0))[i], expected[i]) << i;
}

TEST(DepthDeramp, NothingWithoutFlagOrFittingScratch) {
  const Image matte = Row({10, 20, 30}, PixelFormat_UInt8);
  DepthDeramp off(DerampParams(false));
  EXPECT_FALSE(off.IsEnabled());
  const Image ones = Row({1, 1, 1}, PixelFormat_UInt8);
  EXPECT_EQ(Values(RunOn(off, matte, &ones)), Values(matte));

  DepthDeramp on(DerampParams(false));
  EXPECT_EQ(on.Reconfigure(DerampParams(true), 3, 1), &on);
  EXPECT_TRUE(on.IsEnabled());
  const Image wrong[] = {Image(), Row({1, 1}, PixelFormat_UInt8), Row({1, 1, 1}, PixelFormat_UInt16)};
  for (const Image& scratch : wrong) EXPECT_EQ(Values(RunOn(on, matte, &scratch)), Values(matte));
  // The engine's scratch image stays empty: the stage changes nothing in a run.
  EXPECT_EQ(Values(RunOn(on, matte)), Values(matte));
}

TEST(DepthFilter, KindsOfFilter) {
  // A lone spike and a 2 x 2 blob on 0: the 3 x 3 median keeps the blob, the 5 x 5 one does not.
  Image matte = Filled(12, 12, PixelFormat_UInt8, 0);
  matte.GetWritableRow(2)[2] = 255;
  for (int y = 7; y < 9; ++y) matte.GetWritableRow(y)[7] = matte.GetWritableRow(y)[8] = 255;
  struct Case {
    int kind;
    int spike, blob;
  } cases[] = {{0, 255, 255}, {1, 0, 255}, {2, 0, 0}, {3, 255, 255}, {-1, 255, 255}};
  for (const Case& c : cases) {
    PlayTimeParams params;
    params.mDepthFilter = c.kind;
    std::unique_ptr<PlayTimeProcess> stage(CreateDepthFilterStage(params, 0, 0));
    const Image out = RunOn(*stage, matte);
    EXPECT_EQ(out.GetRow(2)[2], c.spike) << c.kind;
    EXPECT_EQ(out.GetRow(7)[7], c.blob) << c.kind;
  }
  DepthFilterDetector stage(PlayTimeParams{});
  PlayTimeParams five;
  five.mDepthFilter = 2;
  EXPECT_EQ(stage.Reconfigure(five, 1, 1), &stage);
  EXPECT_EQ(stage.GetFilterKind(), 2);
}

// Every in-place stage writes through its own pixels: a previous matte sharing them keeps them.
TEST(DepthPostStages, PreviousMatteSharingThePixelsKeepsThem) {
  PlayTimeParams params;
  params.mRemap = 3;
  params.mDepthFilter = 1;
  params.mAlgorithmFlag[params.mAlgorithm][7] = 1;
  std::unique_ptr<PlayTimeProcess> stages[] = {
      std::unique_ptr<PlayTimeProcess>(CreateDepthRemap(params, 0, 0)),
      std::unique_ptr<PlayTimeProcess>(CreateDepthFilterStage(params, 0, 0)),
      std::unique_ptr<PlayTimeProcess>(CreateDepthDeramp(params, 0, 0)),
  };
  for (auto& stage : stages) {
    Image matte(6, 6, PixelFormat_UInt8);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) matte.GetWritableRow(y)[x] = uint8_t((x * 37 + y * 91) % 256);
    testing::Frame frame(params, Filled(6, 6, PixelFormat_RGB, 50));
    frame.context.mMatte = matte;
    frame.context.mScratchImage = Filled(6, 6, PixelFormat_UInt8, 40);
    frame.context.StoreResult();
    const std::vector<int> before = Values(matte);
    stage->Process(frame.context);
    EXPECT_NE(Values(frame.context.mMatte), before);
    EXPECT_EQ(Values(frame.context.mPreviousMatte), before);
  }
}

// A textured frame with a bright square at (inX, 20), 16 pixels wide.
Image Scene(int inX) {
  Image frame(96, 64, PixelFormat_RGB);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      const bool square = x >= inX && x < inX + 16 && y >= 20 && y < 36;
      const uint8_t v = square ? 250 : uint8_t(60 + 40 * ((x / 4 + y / 4) % 2) + (x * 3 + y * 5) % 17);
      for (int c = 0; c < 3; ++c) frame.GetWritableRow(y)[3 * x + c] = v;
    }
  }
  return frame;
}

double MeanOver(const Image& inMatte, int inX0, int inX1, int inY0, int inY1) {
  double sum = 0.0;
  for (int y = inY0; y < inY1; ++y)
    for (int x = inX0; x < inX1; ++x) sum += inMatte.GetRow(y)[x];
  return sum / ((inX1 - inX0) * (inY1 - inY0));
}

TEST(ForegroundMotion, MovingSquareStandsOutFromTheStillBackground) {
  std::unique_ptr<PlayTimeProcess> stage(CreateForegroundMotion(PlayTimeParams()));
  ASSERT_NE(stage, nullptr);
  testing::Frame frame(PlayTimeParams(), Scene(20));
  frame.context.mVideoMode = true;
  // The first frame has none before it and is compared with itself.
  stage->Process(frame.context);
  const Image first = frame.context.mMatte;
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(first.GetWidth(), 96u);
  EXPECT_EQ(first.GetHeight(), 64u);

  frame.context.NewInput(Scene(36), Image(), 0);
  stage->Process(frame.context);
  const Image& matte = frame.context.mMatte;
  // Where the square left and arrived, against the still top rows.
  const double moved = MeanOver(matte, 20, 52, 20, 36);
  const double still = MeanOver(matte, 10, 86, 2, 12);
  EXPECT_GT(moved, still + 40.0) << moved << " " << still;
  EXPECT_EQ(stage->Reconfigure(PlayTimeParams(), 1, 1), stage.get());
}

}  // namespace
}  // namespace lumora
