#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vek {
namespace {

using testing::SamePixels;

gfx::Image Copy(const gfx::Image& inImage) {
  return gfx::Image(inImage, Rect{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())}, true);
}

gfx::Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * size_t(image.GetBytesPerPixel()));
  return image;
}

// The accumulation as the rules read, pixel by pixel on one thread.
gfx::Image Reference(const gfx::Image& inReference, const gfx::Image& inHistory, const gfx::Image& inCurrent,
                     const gfx::Image& inEstimate) {
  const int w = int(inCurrent.GetWidth()), h = int(inCurrent.GetHeight());
  gfx::Image out = Copy(inEstimate);
  auto weight = [](int s) { return s <= 7 ? 16 : (s <= 23 ? 24 - s : 0); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int g = inEstimate.GetRow(y)[x];
      bool agrees = true;
      for (int wy = std::max(y - 2, 0); wy < std::min(y + 3, h); ++wy)
        for (int wx = std::max(x - 2, 0); wx < std::min(x + 3, w); ++wx)
          if (std::abs(g - inHistory.GetRow(wy)[wx]) >= 9) agrees = false;
      if (agrees) {
        out.GetWritableRow(y)[x] = inHistory.GetRow(y)[x];
        continue;
      }
      const uint8_t* b = inCurrent.GetRow(y) + 3 * x;
      int W = 0, T = 0;
      for (int wy = std::max(y - 2, 0); wy < std::min(y + 3, h); ++wy)
        for (int wx = std::max(x - 2, 0); wx < std::min(x + 3, w); ++wx) {
          const uint8_t* r = inReference.GetRow(wy) + 3 * wx;
          const int s = std::abs(b[0] - r[0]) + std::abs(b[1] - r[1]) + std::abs(b[2] - r[2]);
          W += weight(s);
          T += weight(s) * inHistory.GetRow(wy)[wx];
        }
      if (W != 0) out.GetWritableRow(y)[x] = uint8_t((T + (W / 4 + 4) * g) / (W / 4 + 4 + W));
    }
  return out;
}

// A picture and the same picture moved by two pixels, with a matte and a noisy estimate of it.
struct Frames {
  gfx::Image reference, history, current, estimate;
};

Frames MakeFrames(const gfx::Image& inPicture) {
  const int w = int(inPicture.GetWidth()), h = int(inPicture.GetHeight());
  Frames f;
  f.reference = inPicture;
  f.current = gfx::Image(uint32_t(w), uint32_t(h), gfx::PixelFormat_RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(f.current.GetWritableRow(y) + 3 * x, inPicture.GetRow(std::min(y + 1, h - 1)) + 3 * std::min(x + 2, w - 1), 3);
  f.history = testing::MakeMatte(w, h, 41);
  f.estimate = Copy(f.history);
  const gfx::Image noise = testing::RandomImage(w, h, gfx::PixelFormat_UInt8, 43);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = noise.GetRow(y)[x];
      // Mostly small changes that the window absorbs, some large ones that blend.
      const int delta = n < 200 ? n % 9 - 4 : n - 228;
      f.estimate.GetWritableRow(y)[x] = uint8_t(std::clamp(f.history.GetRow(y)[x] + delta, 0, 255));
    }
  return f;
}

using AlphaAccumulateWorkers = testing::WorkerCountTest;

// The plain result whatever the number of workers, along a real picture at the processing size
// and on images viewed out of larger ones (rows with gaps): one small enough for the calling
// thread, one of odd sides for the pool. Under ThreadSanitizer a quarter of the processing size,
// which the pool takes all the same.
TEST_P(AlphaAccumulateWorkers, MatchesThePlainAccumulation) {
  const int width = testing::kUnderThreadSanitizer ? 320 : 640, height = testing::kUnderThreadSanitizer ? 240 : 480;
  const auto picture = testing::LoadGuide(testing::data::kChelsea, width, height, gfx::PixelFormat_RGB);
  if (!picture) GTEST_SKIP() << testing::MissingTestDataMessage(testing::data::kChelsea);
  Frames f = MakeFrames(*picture);
  const gfx::Image expected = Reference(f.reference, f.history, f.current, f.estimate);
  WeightedAlphaAccumulate(f.reference, f.history, f.current, f.estimate);
  EXPECT_TRUE(SamePixels(f.estimate, expected));

  for (const Rect& rect : {Rect{13, 7, 74, 44}, Rect{13, 7, 214, 158}}) {
    Frames g = MakeFrames(*picture);
    const gfx::Image reference(g.reference, rect), history(g.history, rect), current(g.current, rect);
    gfx::Image estimate(g.estimate, rect);
    ASSERT_GT(estimate.GetStride(), int(estimate.GetWidth()));
    const gfx::Image expectedView = Reference(reference, history, current, estimate);
    WeightedAlphaAccumulate(reference, history, current, estimate);
    EXPECT_TRUE(SamePixels(estimate, expectedView)) << estimate.GetWidth() << "x" << estimate.GetHeight();
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, AlphaAccumulateWorkers, ::testing::Values(1u, 2u, 8u));

// Colour-difference sums 7, 8, 23 and 24 weigh 16, 16, 1 and 0: a lone pixel with history 0 and a
// new value of 240 blends to (16 x 0 + 8 x 240) / 24 = 80, (4 x 240) / 5 = 192, or stays 240.
TEST(AlphaAccumulate, ColourWeights) {
  const struct {
    int sum, result;
  } cases[] = {{0, 80}, {7, 80}, {8, 80}, {23, 192}, {24, 240}, {765, 240}};
  for (const auto& c : cases) {
    gfx::Image reference = Filled(1, 1, gfx::PixelFormat_RGB, 0);
    gfx::Image current(1, 1, gfx::PixelFormat_RGB);
    uint8_t* p = current.GetWritableRow(0);
    p[0] = uint8_t(std::min(c.sum, 255));
    p[1] = uint8_t(std::clamp(c.sum - 255, 0, 255));
    p[2] = uint8_t(std::max(c.sum - 510, 0));
    gfx::Image estimate = Filled(1, 1, gfx::PixelFormat_UInt8, 240);
    WeightedAlphaAccumulate(reference, Filled(1, 1, gfx::PixelFormat_UInt8, 0), current, estimate);
    EXPECT_EQ(estimate.GetRow(0)[0], c.result) << "sum " << c.sum;
  }
}

TEST(AlphaAccumulate, AgreementKeepsTheHistory) {
  const gfx::Image colour = testing::RandomImage(9, 7, gfx::PixelFormat_RGB, 5);
  const gfx::Image history = testing::RandomImage(9, 7, gfx::PixelFormat_UInt8, 6);
  // Equal everywhere: unchanged.
  gfx::Image estimate = Copy(history);
  WeightedAlphaAccumulate(colour, history, colour, estimate);
  EXPECT_TRUE(SamePixels(estimate, history));
  // Eight above a flat history everywhere: every pixel takes the history.
  const gfx::Image flat = Filled(9, 7, gfx::PixelFormat_UInt8, 100);
  estimate = Filled(9, 7, gfx::PixelFormat_UInt8, 108);
  WeightedAlphaAccumulate(colour, flat, colour, estimate);
  EXPECT_TRUE(SamePixels(estimate, flat));
  // Nine off at (3, 3): the windows that hold it blend, the 3 x 3 corner window at (0, 0) and the
  // windows of columns or rows 0 and 6... away from it keep the history.
  gfx::Image history9 = Copy(flat);
  history9.GetWritableRow(3)[3] = 99;
  estimate = Filled(9, 7, gfx::PixelFormat_UInt8, 108);
  WeightedAlphaAccumulate(colour, history9, colour, estimate);
  const gfx::Image expected = Reference(colour, history9, colour, Filled(9, 7, gfx::PixelFormat_UInt8, 108));
  EXPECT_TRUE(SamePixels(estimate, expected));
  EXPECT_EQ(estimate.GetRow(0)[0], 100);  // corner window rows 0..2, columns 0..2
  EXPECT_EQ(estimate.GetRow(6)[8], 100);
  EXPECT_NE(estimate.GetRow(1)[1], 100);  // window rows 0..3, columns 0..3 holds (3, 3)
  EXPECT_NE(estimate.GetRow(5)[5], 100);
}

// Every window colour 24 or more away from the pixel's colour: the new value stays.
TEST(AlphaAccumulate, NoMatchingColourKeepsTheNewValue) {
  const gfx::Image reference = Filled(6, 6, gfx::PixelFormat_RGB, 0);
  const gfx::Image current = Filled(6, 6, gfx::PixelFormat_RGB, 8);  // sum 24
  const gfx::Image history = testing::RandomImage(6, 6, gfx::PixelFormat_UInt8, 9);
  gfx::Image estimate = Filled(6, 6, gfx::PixelFormat_UInt8, 0);
  gfx::Image expected = Copy(estimate);
  // Pixels whose window agrees take the history, the rest keep 0.
  expected = Reference(reference, history, current, estimate);
  WeightedAlphaAccumulate(reference, history, current, estimate);
  EXPECT_TRUE(SamePixels(estimate, expected));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_TRUE(estimate.GetRow(y)[x] == 0 || estimate.GetRow(y)[x] == history.GetRow(y)[x]);
}

// Images of other sizes or pixel sizes than the current colour image: nothing happens.
TEST(AlphaAccumulate, MismatchedImagesChangeNothing) {
  const gfx::Image colour = testing::RandomImage(8, 6, gfx::PixelFormat_RGB, 1);
  const gfx::Image history = testing::RandomImage(8, 6, gfx::PixelFormat_UInt8, 2);
  const gfx::Image before = testing::RandomImage(8, 6, gfx::PixelFormat_UInt8, 3);
  const struct {
    gfx::Image reference, history, current;
  } cases[] = {{testing::RandomImage(7, 6, gfx::PixelFormat_RGB, 1), history, colour},
               {colour, testing::RandomImage(8, 5, gfx::PixelFormat_UInt8, 2), colour},
               {testing::RandomImage(8, 6, gfx::PixelFormat_RGBA, 1), history, colour},
               {colour, testing::RandomImage(8, 6, gfx::PixelFormat_UInt16, 2), colour},
               {colour, history, testing::RandomImage(8, 6, gfx::PixelFormat_BGRA, 1)},
               {colour, gfx::Image(), colour}};
  for (const auto& c : cases) {
    gfx::Image estimate = Copy(before);
    WeightedAlphaAccumulate(c.reference, c.history, c.current, estimate);
    EXPECT_TRUE(SamePixels(estimate, before));
  }
  gfx::Image wide = testing::RandomImage(9, 6, gfx::PixelFormat_UInt8, 3);
  const gfx::Image wideBefore = Copy(wide);
  WeightedAlphaAccumulate(colour, history, colour, wide);
  EXPECT_TRUE(SamePixels(wide, wideBefore));
}

// The estimate passed as its own history: every window still reads the history as it was.
TEST(AlphaAccumulate, EstimateAsItsOwnHistory) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, 8);
  const gfx::Image reference = testing::RandomImage(40, 30, gfx::PixelFormat_RGB, 4);
  const gfx::Image current = testing::RandomImage(40, 30, gfx::PixelFormat_RGB, 5);
  gfx::Image image = testing::RandomImage(40, 30, gfx::PixelFormat_UInt8, 6);
  const gfx::Image expected = Reference(reference, image, current, image);
  WeightedAlphaAccumulate(reference, image, current, image);
  EXPECT_TRUE(SamePixels(image, expected));
}

}  // namespace
}  // namespace vek
