// Mattes and grey pictures the matte suites make in code, and byte comparisons of images.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "tests/support/HeldPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vek::gfx::mattetest {

// A small deterministic generator, so fixtures are the same on every machine.
class Lcg {
public:
  explicit Lcg(uint32_t inSeed) : mState(inSeed) {}
  uint32_t Next() {
    mState = mState * 1664525u + 1013904223u;
    return mState >> 8;
  }
  int Below(int inLimit) { return int(Next() % uint32_t(inLimit)); }

private:
  uint32_t mState;
};

inline Image Filled(uint32_t inWidth, uint32_t inHeight, uint8_t inValue) {
  Image image(inWidth, inHeight, PixelFormat_UInt8);
  for (uint32_t y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(int(y)), inValue, inWidth);
  return image;
}

// A "UInt8" image of the values given row by row.
inline Image GreyFromRows(const std::vector<std::vector<int>>& inRows) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), PixelFormat_UInt8);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x) image.GetWritableRow(int(y))[x] = uint8_t(inRows[y][x]);
  return image;
}

// 255 left of column inStep, 0 from it on.
inline Image VerticalStep(uint32_t inWidth, uint32_t inHeight, uint32_t inStep) {
  Image image = Filled(inWidth, inHeight, 0);
  for (uint32_t y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(int(y)), 255, inStep);
  return image;
}

// Soft-edged discs of person on background with a sprinkle of noise: every value occurs, with
// thin parts, holes and pixels on the image border.
inline Image BlobMatte(uint32_t inWidth, uint32_t inHeight, uint32_t inSeed) {
  Lcg random(inSeed);
  Image image = Filled(inWidth, inHeight, 0);
  for (int disc = 0; disc < 9; ++disc) {
    const int cx = random.Below(int(inWidth)), cy = random.Below(int(inHeight));
    const int radius = 3 + random.Below(int(std::max(inWidth, inHeight) / 4));
    const bool hole = disc % 4 == 3;
    for (int y = 0; y < int(inHeight); ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int x = 0; x < int(inWidth); ++x) {
        const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        const int edge = radius * radius;
        if (d2 >= edge + 6 * radius) continue;
        const int value = d2 <= edge - 6 * radius ? 255 : 255 * (edge + 6 * radius - d2) / (12 * radius);
        row[x] = uint8_t(hole ? std::min<int>(row[x], 255 - value) : std::max<int>(row[x], value));
      }
    }
  }
  for (int speck = 0; speck < int(inWidth * inHeight / 50); ++speck) {
    image.GetWritableRow(random.Below(int(inHeight)))[random.Below(int(inWidth))] = uint8_t(random.Below(256));
  }
  return image;
}

inline std::vector<uint8_t> Row(const Image& inImage, int inY, int inFirst, int inCount) {
  const uint8_t* row = inImage.GetRow(inY);
  return std::vector<uint8_t>(row + inFirst, row + inFirst + inCount);
}

inline ::testing::AssertionResult SameBytes(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() ||
      inA.GetBytesPerPixel() != inB.GetBytesPerPixel()) {
    return ::testing::AssertionFailure() << "layouts differ";
  }
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (int y = 0; y < int(inA.GetHeight()); ++y) {
    const uint8_t* a = inA.GetRow(y);
    const uint8_t* b = inB.GetRow(y);
    for (size_t i = 0; i < rowBytes; ++i) {
      if (a[i] != b[i]) {
        return ::testing::AssertionFailure() << "row " << y << " byte " << i << ": " << int(a[i]) << " against "
                                             << int(b[i]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A private copy of the pixels.
inline Image Copy(const Image& inImage) {
  return Image(inImage, Rect{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())}, true);
}

// A picture of noise in any format.
inline Image Noise(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint32_t inSeed) {
  Lcg random(inSeed);
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t i = 0; i < inWidth * uint32_t(image.GetBytesPerPixel()); ++i)
      image.GetWritableRow(int(y))[i] = uint8_t(random.Below(256));
  return image;
}

// Runs inWork with the pool held by the calling thread, so every pooled job runs there alone.
using vek::testing::OnCallingThreadOnly;

}  // namespace vek::gfx::mattetest
