#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandlerImpl.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Filled;
using mattetest::Lcg;
using Colour3 = std::array<uint8_t, 3>;

class CellHandlerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

Image Uniform(uint32_t inWidth, uint32_t inHeight, Colour3 inColour) {
  Image image(inWidth, inHeight, PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) std::memcpy(image.GetWritableRow(int(y)) + 3 * x, inColour.data(), 3);
  return image;
}

void SetPixel(Image& ioImage, int inX, int inY, Colour3 inColour) {
  std::memcpy(ioImage.GetWritableRow(inY) + 3 * inX, inColour.data(), 3);
}

// One learning step of a 1 x 1 grid: the colour with score inScore (0..255).
void Teach(BackgroundCellHandlerImpl& ioHandler, Colour3 inColour, uint8_t inScore) {
  const Image frame = Uniform(1, 1, inColour);
  const Image scores = Filled(1, 1, inScore);
  ioHandler.Learn(ImageView<vekBGR>(frame), ImageView<vekA>(scores));
}

Colour3 ModeColour(const BackgroundCellHandlerImpl& inHandler, int inMode) {
  const float* c = inHandler.GetCell(0, 0).mModes[inMode].mColour;
  return {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])};
}

uint8_t ClassifyOne(BackgroundCellHandlerImpl& ioHandler, Colour3 inColour) {
  Image out;
  ioHandler.Classify(Uniform(1, 1, inColour), out);
  return out.GetRow(0)[0];
}

TEST_F(CellHandlerTest, ANewGridIsForegroundWithMagentaCells) {
  BackgroundCellHandlerImpl handler;
  Image out = Filled(4, 3, 0);
  handler.Classify(Uniform(4, 3, {1, 2, 3}), out);
  EXPECT_EQ(mattetest::Row(out, 2, 0, 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  Image colours;
  handler.GetCellColours(colours);
  ASSERT_EQ(colours.GetWidth(), 4u);
  EXPECT_EQ(mattetest::Row(colours, 1, 3, 3), (std::vector<uint8_t>{255, 0, 255}));
}

TEST_F(CellHandlerTest, ClassificationFollowsStrengthAndDistance) {
  // A strong background colour (mean -128): t = 1, so the same colour gives 0 and 48 or more away
  // gives 255.
  BackgroundCellHandlerImpl strong;
  Teach(strong, {100, 100, 100}, 0);
  EXPECT_EQ(ClassifyOne(strong, {100, 100, 100}), 0);
  EXPECT_EQ(ClassifyOne(strong, {112, 100, 100}), 63);  // l = 0.25: 63.75
  EXPECT_EQ(ClassifyOne(strong, {148, 100, 100}), 255);
  EXPECT_EQ(ClassifyOne(strong, {100, 30, 100}), 255);

  // Weak evidence: scores -1, 0, 0 give mean -1/3 and strength -1/3, t = 5/6: the same colour
  // gives (1 - 5/6) x 255 = 42.5 and 24 away (5/6 x 0.5 + 1/6) x 255 = 148.75.
  BackgroundCellHandlerImpl weak;
  Teach(weak, {100, 100, 100}, 127);
  Teach(weak, {100, 100, 100}, 128);
  Teach(weak, {100, 100, 100}, 128);
  EXPECT_EQ(ClassifyOne(weak, {100, 100, 100}), 42);
  EXPECT_EQ(ClassifyOne(weak, {124, 100, 100}), 148);

  // Foreground evidence alone is no background: 255.
  BackgroundCellHandlerImpl foreground;
  Teach(foreground, {100, 100, 100}, 255);
  EXPECT_EQ(ClassifyOne(foreground, {100, 100, 100}), 255);
}

TEST_F(CellHandlerTest, AMatchUpdatesTheModeAndCountsStopAt300) {
  BackgroundCellHandlerImpl handler;
  Teach(handler, {100, 100, 100}, 0);
  Teach(handler, {110, 110, 110}, 64);  // 30 away: the same mode, h = 1/2
  const BackgroundMode& mode = handler.GetCell(0, 0).mModes[0];
  EXPECT_FLOAT_EQ(mode.mColour[0], 105.0f);
  EXPECT_FLOAT_EQ(mode.mMeanScore, -96.0f);
  EXPECT_FLOAT_EQ(mode.mCount, 2.0f);
  Teach(handler, {120, 120, 120}, 0);  // 45 away: a new mode
  EXPECT_EQ(ModeColour(handler, 1), (Colour3{120, 120, 120}));
  EXPECT_FLOAT_EQ(handler.GetCell(0, 0).mModes[0].mColour[0], 105.0f);
  for (int n = 0; n < 310; ++n) Teach(handler, {120, 120, 120}, 0);
  EXPECT_FLOAT_EQ(handler.GetCell(0, 0).mModes[1].mCount, 300.0f);
}

TEST_F(CellHandlerTest, ReplacementRules) {
  const Colour3 colours[10] = {{0, 0, 0},   {40, 0, 0},  {80, 0, 0}, {120, 0, 0}, {160, 0, 0},
                               {200, 0, 0}, {240, 0, 0}, {0, 40, 0}, {0, 80, 0},  {0, 120, 0}};
  {
    SCOPED_TRACE("background scores fill empty modes first, from the first");
    BackgroundCellHandlerImpl handler;
    for (int i = 0; i < 5; ++i) Teach(handler, colours[i], i == 1 ? 64 : 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ModeColour(handler, i), colours[i]);
    // Five background modes and five empty ones: the next background colour replaces the weakest
    // background mode, mode 1 (strength -64^2 against -128^2).
    Teach(handler, colours[5], 0);
    EXPECT_EQ(ModeColour(handler, 1), colours[5]);
    EXPECT_FLOAT_EQ(handler.GetCell(0, 0).mModes[5].mColour[0], -1000.0f);
  }
  {
    SCOPED_TRACE("equal background modes: the first goes");
    BackgroundCellHandlerImpl handler;
    for (int i = 0; i < 6; ++i) Teach(handler, colours[i], 0);
    EXPECT_EQ(ModeColour(handler, 0), colours[5]);
  }
  {
    SCOPED_TRACE("foreground scores replace the smallest non-negative strength");
    BackgroundCellHandlerImpl handler;
    Teach(handler, colours[0], 228);  // +100: strength 10000
    Teach(handler, colours[1], 138);  // +10: strength 100
    Teach(handler, colours[2], 0);
    for (int i = 3; i < 10; ++i) Teach(handler, colours[i], 255);  // the empty modes fill up
    // All non-negative but mode 2; the weakest of them is mode 1.
    Teach(handler, {0, 0, 200}, 200);
    EXPECT_EQ(ModeColour(handler, 1), (Colour3{0, 0, 200}));
  }
  {
    SCOPED_TRACE("ten background modes and a foreground score: the weakest magnitude goes");
    // Ten foreground modes, each then turned background by three background scores (mean -64.25,
    // count 4); mode 6 gets a neutral score more, which weakens it to mean -51.4, count 5.
    BackgroundCellHandlerImpl full;
    for (int i = 0; i < 10; ++i) Teach(full, colours[i], 255);
    for (int i = 0; i < 10; ++i) {
      for (int n = 0; n < 3; ++n) Teach(full, colours[i], 0);
      if (i == 6) Teach(full, colours[i], 128);
    }
    for (int i = 0; i < 10; ++i) ASSERT_LT(full.GetCell(0, 0).mModes[i].Strength(), 0.0f) << i;
    Teach(full, {0, 0, 200}, 128);
    EXPECT_EQ(ModeColour(full, 6), (Colour3{0, 0, 200}));
  }
}

TEST_F(CellHandlerTest, SupportScalesCountsToTheBestCell) {
  BackgroundCellHandlerImpl handler;
  Image frame = Uniform(3, 1, {50, 50, 50});
  Image scores = Filled(3, 1, 0);
  scores.GetWritableRow(0)[2] = 255;  // cell 2 only ever foreground
  for (int n = 0; n < 3; ++n) {
    scores.GetWritableRow(0)[1] = n == 0 ? 0 : 128;     // cell 1: once background, then neutral
    if (n > 0) SetPixel(frame, 1, 0, {200, 200, 200});  // ... and a colour it never matches
    handler.Learn(ImageView<vekBGR>(frame), ImageView<vekA>(scores));
  }
  Image support = Filled(3, 1, 9);
  handler.GetSupport(support);
  EXPECT_EQ(mattetest::Row(support, 0, 0, 3), (std::vector<uint8_t>{255, 85, 0}));

  // No background mode anywhere: 0 rather than a division by zero.
  BackgroundCellHandlerImpl empty;
  Image none = Filled(2, 2, 9);
  empty.GetSupport(none);
  EXPECT_EQ(mattetest::Row(none, 1, 0, 2), (std::vector<uint8_t>{0, 0}));
}

TEST_F(CellHandlerTest, DriftMovesEveryModeOnlyWhenAMeanExceedsOne) {
  BackgroundCellHandlerImpl handler;
  Image frame(6, 4, PixelFormat_RGB);
  Lcg random(2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      SetPixel(frame, x, y, {uint8_t(20 + random.Below(200)), uint8_t(20 + random.Below(200)), 90});
  const Image scores = Filled(6, 4, 0);
  // Before any classification there are no cell colours to compare with.
  handler.Learn(ImageView<vekBGR>(frame), ImageView<vekA>(scores));
  Image shifted = mattetest::Copy(frame);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      shifted.GetWritableRow(y)[3 * x] += 5;
      shifted.GetWritableRow(y)[3 * x + 1] -= 4;
    }
  handler.CompensateDrift(shifted);
  EXPECT_FLOAT_EQ(handler.GetCell(2, 1).mModes[0].mColour[0], float(frame.GetRow(1)[6]));

  Image out;
  handler.Classify(frame, out);
  Image small = mattetest::Copy(frame);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) small.GetWritableRow(y)[3 * x] += 1;
  handler.CompensateDrift(small);  // means (1, 0, 0): nothing
  EXPECT_FLOAT_EQ(handler.GetCell(2, 1).mModes[0].mColour[0], float(frame.GetRow(1)[6]));

  handler.CompensateDrift(shifted);  // means (5, -4, 0)
  const BackgroundCell& cell = handler.GetCell(2, 1);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[0], float(frame.GetRow(1)[6]) + 5.0f);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[1], float(frame.GetRow(1)[7]) - 4.0f);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[2], 90.0f);
  EXPECT_FLOAT_EQ(cell.mModes[4].mColour[0], -995.0f);  // empty modes move too
  EXPECT_FLOAT_EQ(handler.GetDrift()[1], -4.0f);
}

class Curve : public ColourCurveSource {
public:
  explicit Curve(double inAmount) : mAmount(inAmount) {}
  double GetChangeAmount(int32_t inWidth, int32_t inHeight, int32_t inFormat) override {
    mAsked = {inWidth, inHeight, inFormat};
    return mAmount;
  }
  void GetTables(uint8_t* outTable0, uint8_t* outTable1, uint8_t* outTable2) override {
    for (int v = 0; v < 256; ++v) {
      outTable0[v] = uint8_t(std::min(255, v + 10));
      outTable1[v] = uint8_t(v);
      outTable2[v] = uint8_t(255 - v);
    }
  }
  std::array<int32_t, 3> mAsked{};

private:
  double mAmount;
};

TEST_F(CellHandlerTest, ColourCurveMapsTheWholePartAndKeepsTheRest) {
  BackgroundCellHandlerImpl handler;
  Curve curve(2.0);
  handler.ApplyColourCurve(&curve);  // no cell colours yet: nothing
  EXPECT_EQ(curve.mAsked, (std::array<int32_t, 3>{0, 0, 0}));

  Teach(handler, {100, 30, 7}, 0);
  Teach(handler, {101, 30, 7}, 0);  // colour 100.5
  Image out;
  handler.Classify(Uniform(1, 1, {100, 30, 7}), out);
  handler.ApplyColourCurve(nullptr);
  Curve small(-0.5);
  handler.ApplyColourCurve(&small);
  EXPECT_FLOAT_EQ(handler.GetCell(0, 0).mModes[0].mColour[0], 100.5f);

  Curve negative(-3.0);  // the magnitude counts
  handler.ApplyColourCurve(&negative);
  EXPECT_EQ(negative.mAsked, (std::array<int32_t, 3>{1, 1, PixelFormat_RGB32f}));
  const BackgroundCell& cell = handler.GetCell(0, 0);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[0], 110.5f);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[1], 30.0f);
  EXPECT_FLOAT_EQ(cell.mModes[0].mColour[2], 248.0f);
  // Empty modes at -1000: -1000 mod 256 = 24, so channel 0 becomes 34 - 24 - 1000.
  EXPECT_FLOAT_EQ(cell.mModes[1].mColour[0], -990.0f);
  EXPECT_FLOAT_EQ(cell.mModes[1].mColour[2], 231.0f - 24.0f - 1000.0f);
}

TEST_F(CellHandlerTest, ANewSizeForgetsEverything) {
  BackgroundCellHandlerImpl handler;
  Teach(handler, {100, 100, 100}, 0);
  EXPECT_EQ(ClassifyOne(handler, {100, 100, 100}), 0);
  Image out;
  handler.Classify(Uniform(2, 1, {100, 100, 100}), out);
  EXPECT_EQ(mattetest::Row(out, 0, 0, 2), (std::vector<uint8_t>{255, 255}));
  EXPECT_EQ(handler.GetGridWidth(), 2);
}

using CellHandlerWorkers = vek::testing::WorkerCountTest;

// Learning, drift and classifying claim rows a few at a time: on any worker count a frame with
// odd sides, large enough for the pool, gives the calling thread's bytes. Under ThreadSanitizer three
// frames, the last of them the noisy kind.
TEST_P(CellHandlerWorkers, SameResultForAnyWorkerCount) {
  constexpr int kW = 211, kH = 163;
  auto run = [] {
    BackgroundCellHandlerImpl handler;
    Lcg random(5);
    Image out;
    for (int f = 0; f < (vek::testing::kUnderThreadSanitizer ? 3 : 8); ++f) {
      Image frame(kW, kH, PixelFormat_RGB);
      for (int y = 0; y < kH; ++y)
        for (int i = 0; i < kW * 3; ++i) frame.GetWritableRow(y)[i] = uint8_t(60 + random.Below(f % 3 == 2 ? 150 : 20));
      const Image scores = mattetest::BlobMatte(kW, kH, uint32_t(f));
      handler.Learn(ImageView<vekBGR>(frame), ImageView<vekA>(scores));
      handler.CompensateDrift(frame);
      handler.Classify(frame, out);
    }
    Image colours;
    handler.GetCellColours(colours);
    return std::make_pair(out, colours);
  };
  const auto alone = mattetest::OnCallingThreadOnly(run);
  const auto pooled = run();
  EXPECT_TRUE(mattetest::SameBytes(alone.first, pooled.first));
  EXPECT_TRUE(mattetest::SameBytes(alone.second, pooled.second));
}

INSTANTIATE_TEST_SUITE_P(Pools, CellHandlerWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
