// The coffee photo at the engine's 320 x 240, and a foreground prior or matte the tests draw over it:
// a sure ellipse, an unknown ring around it, sure background outside, with a few patches that
// contradict the colours.
#pragma once

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vek::gfx::phototest {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// Nearest-pixel scaling is enough: the tests need a real picture, not a faithful one.
inline Image LoadScaled(const std::filesystem::path& inPath) {
  const Image photo = filtertest::DecodeRGB(inPath);
  if (!photo.IsValid()) return Image();
  Image scaled(kWidth, kHeight, PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* source = photo.GetRow(int(int64_t(y) * photo.GetHeight() / kHeight));
    uint8_t* row = scaled.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* pixel = source + 3 * (int64_t(x) * photo.GetWidth() / kWidth);
      row[3 * x] = pixel[0];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[2];
    }
  }
  return scaled;
}

// 255 inside the inner ellipse, inUnknown values in the ring, 0 outside; then a sure-foreground box
// in the top-left corner and a sure-background box inside the ellipse. With inGraded the ring runs
// from 250 at the inside to 5 at the outside instead of one value.
inline Image DrawPrior(bool inGraded, uint8_t inUnknown = 128) {
  Image prior(kWidth, kHeight, PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = prior.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - 165) / 95.0, dy = (y - 125) / 85.0;
      const double r = dx * dx + dy * dy;
      uint8_t value = 0;
      if (r < 0.6) {
        value = 255;
      } else if (r < 1.2) {
        value = inGraded ? uint8_t(250 - (r - 0.6) / 0.6 * 245) : inUnknown;
      }
      if (x < 40 && y < 30) value = 255;
      if (x >= 150 && x < 175 && y >= 110 && y < 130) value = 0;
      row[x] = value;
    }
  }
  return prior;
}

// Suites on the scaled photo; skipped, with what to run, when it is absent.
class CoffeePhoto : public ::testing::Test {
protected:
  void SetUp() override {
    const auto path = vek::testing::FindTestData(vek::testing::data::kCoffee);
    if (!path) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCoffee);
    mPhoto = LoadScaled(*path);
    ASSERT_TRUE(mPhoto.IsValid());
  }
  Image mPhoto;
};

}  // namespace vek::gfx::phototest
