#include "unit_webcam_service/playtime/matte/background/BackgroundHandlerImpl.h"
#include "unit_webcam_service/playtime/matte/background/ThreadedUpdateBackground.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Filled;
using mattetest::Lcg;
using Colour3 = std::array<uint8_t, 3>;

class BackgroundHandlerTest : public ::testing::Test {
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

// Colour and confidence of the learned background at (x, y).
std::array<float, 4> Learned(const BackgroundHandlerImpl& inHandler, int inX, int inY) {
  const float* p = reinterpret_cast<const float*>(inHandler.GetBackground().GetRow(inY)) + 4 * inX;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(BackgroundHandlerTest, StillPixelsLearnAtOnceThenAtTheConfidenceRate) {
  BackgroundHandlerImpl handler;
  const Image labels = Filled(4, 2, 2);
  const Image first = Uniform(4, 2, {100, 100, 100});
  handler.UpdateBackground(first, first, labels, 2);
  // s = 0 on a fresh background: r = 0.05, rate = 0.05 + 0.95 x 1 = 1.
  auto p = Learned(handler, 1, 1);
  EXPECT_FLOAT_EQ(p[0], 100.0f);
  EXPECT_FLOAT_EQ(p[3], 0.05f);

  // Still again: rate 0.05 + 0.95 x 0.95 = 0.9525.
  const Image second = Uniform(4, 2, {200, 0, 50});
  handler.UpdateBackground(second, second, labels, 2);
  p = Learned(handler, 1, 1);
  EXPECT_NEAR(p[0], 200 * 0.9525 + 100 * 0.0475, 1e-4);
  EXPECT_NEAR(p[1], 100 * 0.0475, 1e-4);
  EXPECT_NEAR(p[2], 50 * 0.9525 + 100 * 0.0475, 1e-4);
  EXPECT_NEAR(p[3], 1 - 0.95 * 0.95, 1e-6);

  // Moving (s = 16 or more against the reference): rate 1 - w = 0.95^2.
  const Image third = Uniform(4, 2, {0, 0, 0});
  handler.UpdateBackground(third, second, labels, 2);
  p = Learned(handler, 1, 1);
  const double before = 200 * 0.9525 + 100 * 0.0475;
  EXPECT_NEAR(p[0], before * (1 - 0.9025), 1e-3);
  EXPECT_NEAR(p[3], 1 - 0.95 * 0.95 * 0.95, 1e-6);

  // A half-still pixel (s = 8): r = 8 x 0.05 / 16 = 0.025.
  BackgroundHandlerImpl half;
  half.UpdateBackground(first, first, labels, 2);
  Image nearly = Uniform(4, 2, {104, 104, 100});
  half.UpdateBackground(nearly, first, labels, 2);
  const double rate = 0.025 + 0.975 * 0.95;
  EXPECT_NEAR(Learned(half, 0, 0)[0], 104 * rate + 100 * (1 - rate), 1e-4);
}

TEST_F(BackgroundHandlerTest, OnlyPixelsOfTheLabelLearn) {
  BackgroundHandlerImpl handler;
  Image labels = Filled(3, 3, 2);
  labels.GetWritableRow(1)[1] = 7;
  const Image frame = Uniform(3, 3, {10, 20, 30});
  handler.UpdateBackground(frame, frame, labels, 2);
  const auto kept = Learned(handler, 1, 1);
  EXPECT_EQ(kept, (std::array<float, 4>{255.0f, 0.0f, 255.0f, 0.0f}));
  EXPECT_EQ(Learned(handler, 0, 1), (std::array<float, 4>{10.0f, 20.0f, 30.0f, 0.05f}));
}

TEST_F(BackgroundHandlerTest, RemovalFollowsConfidenceAndDifference) {
  BackgroundHandlerImpl handler;
  const Image background = Uniform(5, 1, {100, 100, 100});
  const Image teach = Filled(5, 1, 0);
  handler.UpdateBackground(background, background, teach, 0);

  // Alpha 201 keeps the products off whole numbers. One update: w = 0.05. Pixel by pixel: exact match, D = 16, D = 32,
  // labelled 255, alpha 0.
  Image frame = mattetest::Copy(background);
  SetPixel(frame, 1, 0, {108, 92, 100});
  SetPixel(frame, 2, 0, {132, 100, 100});
  Image labels = Filled(5, 1, 0);
  labels.GetWritableRow(0)[3] = 255;
  Image alpha = Filled(5, 1, 201);
  alpha.GetWritableRow(0)[4] = 0;
  handler.RemoveBackground(frame, labels, 255, alpha);
  EXPECT_EQ(mattetest::Row(alpha, 0, 0, 5), (std::vector<uint8_t>{190, 195, 201, 201, 0}));

  // Full confidence: an exact match goes, D = 16 halves, D = 32 or more keeps its alpha.
  for (int n = 0; n < 600; ++n) handler.UpdateBackground(background, background, teach, 0);
  alpha = Filled(5, 1, 201);
  handler.RemoveBackground(frame, labels, 255, alpha);
  EXPECT_EQ(mattetest::Row(alpha, 0, 0, 5), (std::vector<uint8_t>{0, 100, 201, 201, 0}));

  // A reset background (another size) removes nothing.
  Image small = Filled(2, 1, 200);
  handler.RemoveBackground(Uniform(2, 1, {100, 100, 100}), Filled(2, 1, 0), 255, small);
  EXPECT_EQ(mattetest::Row(small, 0, 0, 2), (std::vector<uint8_t>{200, 200}));
}

TEST_F(BackgroundHandlerTest, GreyOfANewSizeIsTheMagentaResetAndForgetsTheOldSize) {
  BackgroundHandlerImpl handler;
  const Image frame = Uniform(4, 4, {30, 60, 91});
  handler.UpdateBackground(frame, frame, Filled(4, 4, 1), 1);
  Image grey = Filled(4, 4, 0);
  handler.GetBackgroundGrey(grey);
  EXPECT_EQ(grey.GetRow(2)[2], 60);  // (30 + 60 + 91) / 3 = 60.33

  Image other = Filled(3, 2, 0);
  handler.GetBackgroundGrey(other);
  EXPECT_EQ(mattetest::Row(other, 1, 0, 3), (std::vector<uint8_t>{170, 170, 170}));
  Image out = Filled(4, 4, 9);
  EXPECT_FALSE(handler.GetDifference(frame, out));
  EXPECT_EQ(out.GetRow(0)[0], 9);
}

TEST_F(BackgroundHandlerTest, DifferenceScalesBy64AndConfidence) {
  BackgroundHandlerImpl handler;
  Image out = Filled(3, 1, 0);
  EXPECT_FALSE(handler.GetDifference(Uniform(3, 1, {0, 0, 0}), out));  // nothing learned yet
  const Image background = Uniform(3, 1, {100, 100, 100});
  handler.UpdateBackground(background, background, Filled(3, 1, 0), 0);
  Image frame = mattetest::Copy(background);
  SetPixel(frame, 1, 0, {132, 100, 100});
  SetPixel(frame, 2, 0, {0, 100, 100});
  ASSERT_TRUE(handler.GetDifference(frame, out));
  // w = 0.05: (0.95 + 0.05 x min(D / 64, 1)) x 255 for D = 0, 32, 100.
  EXPECT_EQ(mattetest::Row(out, 0, 0, 3), (std::vector<uint8_t>{242, 248, 255}));
}

TEST_F(BackgroundHandlerTest, ColourCorrectionShiftsByTheMeanOffsetOfTheBetterHalf) {
  BackgroundHandlerImpl handler;
  Image background(10, 10, PixelFormat_RGB);
  Lcg random(3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      SetPixel(background, x, y,
               {uint8_t(20 + random.Below(200)), uint8_t(20 + random.Below(200)), uint8_t(random.Below(256))});
  handler.UpdateBackground(background, background, Filled(10, 10, 0), 0);
  // 60 pixels shifted by (5, -3, 0) (D = 8); 40 changed a lot: the median is 8 and only the
  // shifted ones count.
  Image frame = mattetest::Copy(background);
  for (int y = 0; y < 10; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < 10; ++x) {
      if (y < 6) {
        row[3 * x] += 5;
        row[3 * x + 1] -= 3;
      } else {
        row[3 * x] = uint8_t(row[3 * x] + 128);
        row[3 * x + 2] = uint8_t(row[3 * x + 2] + 128);
      }
    }
  }
  handler.CorrectColour(frame);
  for (int y : {0, 7}) {
    const uint8_t* original = background.GetRow(y);
    const auto p = Learned(handler, 4, y);
    EXPECT_FLOAT_EQ(p[0], float(original[12]) + 5.0f);
    EXPECT_FLOAT_EQ(p[1], float(original[13]) - 3.0f);
    EXPECT_FLOAT_EQ(p[2], float(original[14]));
    EXPECT_FLOAT_EQ(p[3], 0.05f);
  }
  // A frame of another size changes nothing.
  handler.CorrectColour(Uniform(3, 3, {0, 0, 0}));
  EXPECT_FLOAT_EQ(Learned(handler, 4, 0)[0], float(background.GetRow(0)[12]) + 5.0f);
}

TEST_F(BackgroundHandlerTest, InputsOfAnotherSizeChangeNothing) {
  BackgroundHandlerImpl handler;
  const Image frame = Uniform(4, 4, {1, 2, 3});
  handler.UpdateBackground(frame, Uniform(4, 3, {1, 2, 3}), Filled(4, 4, 0), 0);
  handler.UpdateBackground(frame, frame, Filled(3, 4, 0), 0);
  EXPECT_FALSE(handler.GetBackground().IsValid());
  Image alpha = Filled(4, 3, 200);
  handler.RemoveBackground(frame, Filled(4, 4, 0), 255, alpha);
  EXPECT_EQ(alpha.GetRow(0)[0], 200);
}

using BackgroundHandlerWorkers = vek::testing::WorkerCountTest;

// Rows are claimed a few at a time: on any worker count a frame with odd sides, large enough for
// the pool, learns and removes the calling thread's bytes.
TEST_P(BackgroundHandlerWorkers, SameResultForAnyWorkerCount) {
  constexpr int kW = 211, kH = 163;
  auto run = [] {
    BackgroundHandlerImpl handler;
    Lcg random(9);
    Image previous;
    Image alpha = Filled(kW, kH, 255);
    for (int f = 0; f < 5; ++f) {
      Image frame(kW, kH, PixelFormat_RGB);
      for (int y = 0; y < kH; ++y)
        for (int i = 0; i < kW * 3; ++i) frame.GetWritableRow(y)[i] = uint8_t(100 + random.Below(f < 3 ? 8 : 80));
      handler.UpdateBackground(frame, f == 0 ? frame : previous, mattetest::BlobMatte(kW, kH, 4), 0);
      handler.RemoveBackground(frame, mattetest::BlobMatte(kW, kH, 6), 255, alpha);
      previous = frame;
    }
    return std::make_pair(mattetest::Copy(handler.GetBackground()), alpha);
  };
  const auto alone = mattetest::OnCallingThreadOnly(run);
  const auto pooled = run();
  EXPECT_TRUE(mattetest::SameBytes(alone.first, pooled.first));
  EXPECT_TRUE(mattetest::SameBytes(alone.second, pooled.second));
}

INSTANTIATE_TEST_SUITE_P(Pools, BackgroundHandlerWorkers, ::testing::Values(1u, 2u, 8u));

// The AVX2 twin of the update, finished by the plain function, leaves the plain function's bytes
// on odd widths: labels mixed and all-other groups, still and moving pixels, confidences 0 to 1.
TEST_F(BackgroundHandlerTest, UpdateRowTwinMatchesThePlainRow) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  Lcg random(31);
  for (int width : {1, 7, 8, 9, 15, 17, 33, 37}) {
    std::vector<uint8_t> frame(size_t(3 * width)), reference(size_t(3 * width)), labels(static_cast<size_t>(width));
    std::vector<float> background(size_t(4 * width));
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        frame[size_t(3 * x + c)] = uint8_t(random.Below(256));
        // Most pixels near the frame (s under 16), some far from it.
        const int near = frame[size_t(3 * x + c)] + int(random.Below(9)) - 4;
        reference[size_t(3 * x + c)] = uint8_t(x % 5 == 0 ? random.Below(256) : std::clamp(near, 0, 255));
        background[size_t(4 * x + c)] = float(random.Below(25600)) / 100.0f;
      }
      background[size_t(4 * x + 3)] = float(random.Below(1001)) / 1000.0f;
      // Pixels 8 to 15 carry no pixel of the label, pixel 0 does, the rest a mixture.
      labels[size_t(x)] = x >= 8 && x < 16 ? 7 : x == 0 ? 2 : uint8_t(random.Below(3) == 0 ? 7 : 2);
    }
    std::vector<float> plain = background, twin = background;
    UpdateBackgroundRowPlain(frame.data(), reference.data(), labels.data(), 2, plain.data(), 0, width);
    const int done = UpdateBackgroundRowAVX2(frame.data(), reference.data(), labels.data(), 2, twin.data(), width);
    EXPECT_EQ(done, width / 8 * 8) << width;
    UpdateBackgroundRowPlain(frame.data(), reference.data(), labels.data(), 2, twin.data(), done, width);
    EXPECT_EQ(std::memcmp(plain.data(), twin.data(), plain.size() * sizeof(float)), 0) << width;
    EXPECT_NE(plain, background) << width;
  }
}

}  // namespace
}  // namespace vek::gfx
