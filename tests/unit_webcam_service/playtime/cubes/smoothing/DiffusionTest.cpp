#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionAlgorithm.h"
#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionRunner.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/DiffusionReference.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

namespace vek {
namespace {

using testing::LoadGuide;
using testing::MakeMatte;
using testing::SamePixels;

using testing::kUnderThreadSanitizer;

// Smoothing jobs of a pool: AcquireLimited grants 4 of 8 workers, else all; one without a pool.
int SmoothingJobs(int inWorkers) { return inWorkers == 8 ? 4 : (inWorkers >= 2 ? inWorkers : 1); }

gfx::Image UniformGuide(int inWidth, int inHeight, int32_t inFormat) {
  gfx::Image guide(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  guide.Clear();
  return guide;
}

// One diffusion call with the stage's own arguments apart from those given.
struct Call {
  int preset;
  int mode;
  int threshold;
  bool strong;
  bool truncation;
  int strength;
  bool percentile;
};

std::string Describe(const Call& c) {
  char text[160];
  std::snprintf(text, sizeof(text), "preset %d mode %d threshold %d strong %d truncation %d strength %d percentile %d",
                c.preset, c.mode, c.threshold, c.strong, c.truncation, c.strength, c.percentile);
  return text;
}

gfx::Image RunCall(const gfx::Image& inGuide, const gfx::Image& inMatte, const Call& c) {
  gfx::Image output(inMatte.GetWidth(), inMatte.GetHeight(), gfx::PixelFormat_UInt8);
  RunDiffusionAlgorithm(inGuide, output, inMatte, gfx::Image(), 0, int(inGuide.GetHeight()), c.threshold, c.mode,
                        c.strong, c.truncation, false, 0, c.strength, c.preset, c.percentile);
  return output;
}

gfx::Image ReferenceCall(const gfx::Image& inGuide, const gfx::Image& inMatte, const Call& c, int inJobs) {
  return testing::ReferenceDiffusion(inGuide, inMatte, 0, int(inGuide.GetHeight()), c.threshold, c.mode, c.strong,
                                     c.truncation, c.strength, c.preset, c.percentile, inJobs);
}

class Diffusion : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

// Every preset and down-sampling mode along real guides at the processing size and at odd sizes,
// where the halving rounds up and the upsampling meets odd widths and heights.
TEST_F(Diffusion, MatchesThePlainPyramidAlongRealGuides) {
  struct Picture {
    std::string_view name;
    int width, height;
    int32_t format;
  };
  // Under ThreadSanitizer the pictures shrink to a quarter: the first still holds 2^16 pixels, so
  // its weights and upsampling take the pool and the eight-pass calls share their passes out in
  // bands; the second keeps odd sides on its first two levels.
  const Picture pictures[] = {{testing::data::kCoffee, kUnderThreadSanitizer ? 320 : 640,
                               kUnderThreadSanitizer ? 240 : 480, gfx::PixelFormat_RGB},
                              {testing::data::kAstronaut, kUnderThreadSanitizer ? 151 : 301,
                               kUnderThreadSanitizer ? 101 : 203, gfx::PixelFormat_BGRA},
                              {testing::data::kCoffee, 260, 75, gfx::PixelFormat_RGB}};
  const Call calls[] = {
      {4, 0, 16, true, true, 0, false},   // the colour-cube stage's call
      {6, 0, 10, false, false, 0, false}, {6, 1, 8, false, true, 2, false}, {6, 2, 12, true, false, 3, false},
      {6, 3, 6, false, false, 1, false},  {6, 4, 6, false, true, 4, false}, {6, 5, 20, true, false, 0, false},
      {1, 2, 30, false, false, 0, true},  {2, 1, 4, false, true, 0, false}, {3, 0, 50, true, true, 2, true},
      {5, 4, 9, false, false, 0, false},  {7, 1, 16, false, false, 3, false},  // preset 7 copies the output
      {9, 0, 120, false, false, 0, true},  // any other preset is 6; a percentile above 100 gives 100
  };
  int compared = 0;
  for (const Picture& picture : pictures) {
    const auto guide = LoadGuide(picture.name, picture.width, picture.height, picture.format);
    if (!guide) GTEST_SKIP() << testing::MissingTestDataMessage(picture.name);
    const gfx::Image matte = MakeMatte(picture.width, picture.height, 7);
    for (const Call& c : calls) {
      const gfx::Image expected = ReferenceCall(*guide, matte, c, SmoothingJobs(8));
      EXPECT_TRUE(SamePixels(RunCall(*guide, matte, c), expected))
          << Describe(c) << " on " << picture.name << " " << picture.width << "x" << picture.height;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 39);
}

// The stage passes its working image as input and output.
TEST_F(Diffusion, InputAndOutputMayBeOneImage) {
  const gfx::Image guide = testing::RandomImage(97, 61, gfx::PixelFormat_RGB, 3);
  const gfx::Image matte = MakeMatte(97, 61, 11);
  const Call c{6, 1, 40, false, false, 0, false};
  gfx::Image image(matte, Rect{0, 0, 97, 61}, true);
  const gfx::Image holder = image;  // another holder of the pixels keeps them
  RunDiffusionAlgorithm(guide, image, image, gfx::Image(), 0, 61, c.threshold, c.mode, c.strong, c.truncation, false, 0,
                        c.strength, c.preset, c.percentile);
  EXPECT_TRUE(SamePixels(image, ReferenceCall(guide, matte, c, SmoothingJobs(8))));
  EXPECT_TRUE(SamePixels(holder, matte));
}

// A part of the rows: the rows outside keep the input, and each coarser level's range is
// ((first + 1) / 2, end / 2).
TEST_F(Diffusion, SmoothsOnlyTheRowRange) {
  const gfx::Image guide = testing::RandomImage(150, 130, gfx::PixelFormat_BGRA, 5);
  const gfx::Image matte = MakeMatte(150, 130, 13);
  for (const auto& [first, end] : {std::pair{17, 101}, std::pair{0, 64}, std::pair{33, 130}}) {
    gfx::Image output(matte, Rect{0, 0, 150, 130}, true);
    RunDiffusionAlgorithm(guide, output, matte, gfx::Image(), first, end, 25, 1, false, true, false, 0, 0, 6, false);
    const gfx::Image expected =
        testing::ReferenceDiffusion(guide, matte, first, end, 25, 1, false, true, 0, 6, false, SmoothingJobs(8));
    EXPECT_TRUE(SamePixels(output, expected)) << first << ".." << end;
    for (int y = 0; y < 130; ++y) {
      if (y >= first && y < end) continue;
      ASSERT_EQ(0, std::memcmp(output.GetRow(y), matte.GetRow(y), 150)) << "row " << y;
    }
  }
}

// A level with its own sizes and passes: 15 rows get a child of 8 rows with the range 0..7, so
// the child's last row keeps its halved value; widths 130 and 65 take the two sides of mode 3.
TEST_F(Diffusion, LevelsOfOddSizesMatchThePlainPyramid) {
  struct Case {
    int width, height, mode, minWidth, minHeight;
  };
  const Case cases[] = {{40, 15, 1, 8, 8}, {40, 15, 0, 8, 8}, {130, 30, 3, 60, 12}, {65, 30, 3, 60, 12},
                        {130, 30, 4, 60, 12}, {29, 31, 2, 8, 8}, {33, 17, 5, 8, 8}};
  for (const Case& c : cases) {
    const gfx::Image guide = testing::RandomImage(c.width, c.height, gfx::PixelFormat_RGB, uint32_t(c.width * 7 + c.mode));
    const gfx::Image matte = MakeMatte(c.width, c.height, 17);
    DiffusionParams params = MakeDiffusionParams(30, c.mode, false, true, false, 0, 6, false);
    params.mMinCoarseWidth = c.minWidth;
    params.mMinCoarseHeight = c.minHeight;
    params.mPassesTiny = params.mPassesNarrow = params.mPassesMedium = 4;
    DiffusionRunner runner(params, 0, c.height, 0);
    gfx::Image& values = runner.GetValueImage();
    values = gfx::Image(uint32_t(c.width), uint32_t(c.height), gfx::PixelFormat_UInt16);
    matte.CopyRegion(values, 0, 0, 0, 1);
    runner.Run(guide);

    testing::ReferenceParams reference = testing::PresetParams(6, 30, c.mode, false, true, 0, false, SmoothingJobs(8));
    reference.minCoarseWidth = c.minWidth;
    reference.minCoarseHeight = c.minHeight;
    reference.passesTiny = reference.passesNarrow = reference.passesMedium = 4;
    testing::Plane plane{c.width, c.height, std::vector<int32_t>(size_t(c.width * c.height))};
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) plane.At(x, y) = int32_t(matte.GetRow(y)[x]) << 8;
    testing::ReferenceRun(reference, guide, plane, 0, c.height, 0);
    int differing = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        differing += reinterpret_cast<const uint16_t*>(values.GetRow(y))[x] != plane.At(x, y);
    EXPECT_EQ(differing, 0) << c.width << "x" << c.height << " mode " << c.mode;
  }
}

// Eight passes of the four-neighbour average on one level with every tie full (a uniform guide),
// worked out from the rule D = (1024 s + sum w (n - s) + 512) >> 10 outside the code.
TEST_F(Diffusion, OneLevelOfEightPassesOnAUniformGuide) {
  const DiffusionParams params = MakeDiffusionParams(16, 0, true, false, false, 0, 4, false);
  DiffusionRunner runner(params, 0, 8, 0);
  gfx::Image& values = runner.GetValueImage();
  values = gfx::Image(3, 8, gfx::PixelFormat_UInt16);
  values.Clear();
  reinterpret_cast<uint16_t*>(values.GetWritableRow(3))[1] = 255 << 8;
  runner.Run(UniformGuide(3, 8, gfx::PixelFormat_RGB));
  const uint16_t expected[8][3] = {{2120, 1900, 2120}, {2636, 3256, 2636}, {4145, 3240, 4145}, {3949, 4964, 3949},
                                   {4117, 3180, 4117}, {2425, 3143, 2425}, {1630, 1197, 1630}, {737, 880, 737}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(reinterpret_cast<const uint16_t*>(values.GetRow(y))[x], expected[y][x]) << x << "," << y;
}

// Ties by colour distance d and threshold t: 255 while (d - t) x scale <= 0, then 255 minus the
// product while it is below 256, else 0; byte 0 ties a pixel to the one above, byte 1 to the left.
TEST_F(Diffusion, WeightsFollowTheColourDistance) {
  gfx::Image guide(2, 8, gfx::PixelFormat_RGB);
  guide.Clear();
  const uint8_t colours[4][3] = {{0, 0, 0}, {3, 0, 0}, {0, 5, 0}, {0, 0, 40}};
  for (int i = 0; i < 4; ++i) std::memcpy(guide.GetWritableRow(i / 2) + 3 * (i % 2), colours[i], 3);
  struct Case {
    bool strong;
    uint8_t row0[4], row1[4];
  };
  // Distances: (1,0)-(0,0) 3; (0,1)-(0,0) 5; (1,1)-(1,0) 43; (1,1)-(0,1) 45. Threshold 2.
  const Case cases[] = {{false, {255, 0, 255, 223}, {159, 0, 0, 0}}, {true, {255, 0, 255, 0}, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    DiffusionRunner runner(MakeDiffusionParams(2, 0, c.strong, false, false, 0, 4, false), 0, 8, 0);
    runner.GetValueImage() = gfx::Image(2, 8, gfx::PixelFormat_UInt16);
    runner.GetValueImage().Clear();
    runner.Run(guide);
    EXPECT_EQ(0, std::memcmp(runner.GetWeightImage().GetRow(0), c.row0, 4)) << "strong " << c.strong;
    EXPECT_EQ(0, std::memcmp(runner.GetWeightImage().GetRow(1), c.row1, 4)) << "strong " << c.strong;
  }
}

// The percentile of the neighbour distances: a 2 x 2 guide has the pairs (0,0)-(1,0) at 10 and
// (0,0)-(0,1) at 20 (the last row and column give none). The target 2 x percent / 100 truncates, so
// 101 percent still reaches 20 here.
TEST_F(Diffusion, PercentileThresholdCountsRightAndLowerNeighbours) {
  gfx::Image guide(2, 2, gfx::PixelFormat_BGRA);
  guide.Clear();
  guide.GetWritableRow(0)[4] = 10;
  guide.GetWritableRow(1)[1] = 20;
  const struct {
    int percent, threshold;
  } cases[] = {{0, 0}, {-5, 0}, {25, 0}, {50, 10}, {51, 10}, {99, 10}, {100, 20}, {101, 20}, {150, 100}, {250, 100}};
  for (const auto& c : cases) {
    DiffusionRunner runner(MakeDiffusionParams(c.percent, 0, false, false, false, 0, 4, true), 0, 2, 0);
    runner.GetValueImage() = gfx::Image(2, 2, gfx::PixelFormat_UInt16);
    runner.GetValueImage().Clear();
    runner.Run(guide);
    EXPECT_EQ(runner.GetParams().mThreshold, c.threshold) << "percent " << c.percent;
  }
}

// Gain and offset of the 8-bit mapping: strength 2 maps 0 and 65535 to 63 and 190, strength 3 to
// 84 and 252 (worked out in single precision as the rule says).
TEST_F(Diffusion, MapToOutputGainAndOffset) {
  gfx::Image values(4, 1, gfx::PixelFormat_UInt16);
  const uint16_t inputs[4] = {0, 256, 32768, 65535};
  std::memcpy(values.GetWritableRow(0), inputs, sizeof(inputs));
  const struct {
    int strength;
    uint8_t out[4];
  } cases[] = {{1, {43, 44, 127, 211}}, {2, {63, 64, 127, 190}}, {3, {84, 85, 168, 252}},
               {4, {104, 105, 168, 231}}, {-1, {63, 64, 127, 190}}};
  for (const auto& c : cases) {
    gfx::Image output(4, 1, gfx::PixelFormat_UInt8);
    DiffusionRunner::MapToOutput(values, output, c.strength);
    EXPECT_EQ(0, std::memcmp(output.GetRow(0), c.out, 4)) << "strength " << c.strength;
  }
}

// An invalid guide leaves the output as it was.
TEST_F(Diffusion, NothingWithoutAGuide) {
  const gfx::Image matte = MakeMatte(20, 10, 1);
  gfx::Image output(matte, Rect{0, 0, 20, 10}, true);
  RunDiffusionAlgorithm(gfx::Image(), output, matte, gfx::Image(), 0, 10, 16, 0, true, true, false, 0, 0, 4, false);
  EXPECT_TRUE(SamePixels(output, matte));
}

// The wavefront gives the plain pyramid's result bit for bit whatever the number of workers, run
// after run; a run that does not finish within the bound is a deadlock and ends the program.
class DiffusionWorkers : public ::testing::TestWithParam<int> {};

TEST_P(DiffusionWorkers, SameResultForAnyWorkerCountRunAfterRun) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
  ASSERT_EQ(WorkerPool::GetWorkerCount(), GetParam());
  const int width = kUnderThreadSanitizer ? 160 : 640, height = kUnderThreadSanitizer ? 120 : 480;
  const auto guide = LoadGuide(testing::data::kAstronaut, width, height, gfx::PixelFormat_RGB);
  if (!guide) GTEST_SKIP() << testing::MissingTestDataMessage(testing::data::kAstronaut);
  const gfx::Image matte = MakeMatte(width, height, 23);
  const Call calls[] = {{6, 1, 12, false, true, 0, false}, {4, 0, 16, true, true, 0, false},
                        {7, 2, 8, false, false, 0, false}, {1, 5, 20, false, false, 2, true}};
  gfx::Image expected[4];
  for (int i = 0; i < 4; ++i) {
    expected[i] = ReferenceCall(*guide, matte, calls[i], SmoothingJobs(GetParam()));
    // At this size every level has rows enough for any job count: one worker gives the same.
    ASSERT_TRUE(SamePixels(expected[i], ReferenceCall(*guide, matte, calls[i], 1))) << Describe(calls[i]);
  }
  const int runs = kUnderThreadSanitizer ? 8 : 60;
  auto work = std::async(std::launch::async, [&] {
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
      const int i = run % 4;
      if (!SamePixels(RunCall(*guide, matte, calls[i]), expected[i])) ++failures;
    }
    return failures;
  });
  if (work.wait_for(std::chrono::seconds(kUnderThreadSanitizer ? 270 : 200)) != std::future_status::ready) {
    std::fprintf(stderr, "diffusion runs did not finish: deadlock\n");
    std::_Exit(3);
  }
  EXPECT_EQ(work.get(), 0);
}

// A thread keeps each level's buffers from one call to the next: calls that change the size, the
// row range and the preset between them (pixels of the last call left in every buffer) still give
// the plain pyramid's result.
TEST_P(DiffusionWorkers, BuffersKeptBetweenCallsFollowSizeAndRowRange) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
  struct Step {
    int width, height, first, end;
    Call call;
  };
  // Under ThreadSanitizer the frames shrink to about a third: the large frame and its row range
  // still hold 2^16 pixels, so their weights and upsampling take the pool, and the eight-pass calls
  // still share their passes out in bands, the odd range's too.
  const int wide = kUnderThreadSanitizer ? 352 : 640, high = kUnderThreadSanitizer ? 200 : 360;
  const int first = kUnderThreadSanitizer ? 10 : 41, end = kUnderThreadSanitizer ? 197 : 300;
  const int oddWide = kUnderThreadSanitizer ? 199 : 333, oddHigh = kUnderThreadSanitizer ? 181 : 187;
  const int oddEnd = oddHigh - 6;
  const Step steps[] = {
      {wide, high, 0, high, {4, 0, 16, true, true, 0, false}},
      {wide, high, 0, high, {6, 1, 12, false, true, 0, false}},
      {wide, high, first, end, {6, 1, 12, false, true, 0, false}},
      {oddWide, oddHigh, 0, oddHigh, {6, 2, 9, true, false, 3, false}},
      {wide, high, 0, high, {4, 0, 16, true, true, 0, false}},
      {oddWide, oddHigh, 7, oddEnd, {4, 0, 20, false, false, 0, false}},
      {wide, high, 0, high, {6, 5, 12, false, true, 2, false}},
      {wide, high, 90, 91, {6, 0, 12, false, false, 0, false}},
      {wide, high, 0, high, {6, 1, 12, false, true, 0, false}},
  };
  for (const Step& step : steps) {
    const gfx::Image guide = testing::RandomImage(step.width, step.height, gfx::PixelFormat_RGB, uint32_t(step.width));
    const gfx::Image matte = MakeMatte(step.width, step.height, uint32_t(step.first + 5));
    gfx::Image output(matte, Rect{0, 0, step.width, step.height}, true);
    const Call& c = step.call;
    RunDiffusionAlgorithm(guide, output, matte, gfx::Image(), step.first, step.end, c.threshold, c.mode, c.strong,
                          c.truncation, false, 0, c.strength, c.preset, c.percentile);
    const gfx::Image expected =
        testing::ReferenceDiffusion(guide, matte, step.first, step.end, c.threshold, c.mode, c.strong, c.truncation,
                                    c.strength, c.preset, c.percentile, SmoothingJobs(GetParam()));
    EXPECT_TRUE(SamePixels(output, expected))
        << Describe(c) << " at " << step.width << "x" << step.height << " rows " << step.first << ".." << step.end;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, DiffusionWorkers, ::testing::Values(1, 2, 4, 8));

}  // namespace
}  // namespace vek
