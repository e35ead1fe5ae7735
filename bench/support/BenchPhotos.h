// The coffee photo of the test data as a grey frame of a chosen size, or, when the test data is
// absent, a smooth synthetic texture of that size (a coarse random lattice, bilinearly
// interpolated). Programs that include this link vek_io and vek_test_support.
#pragma once

#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace vek::bench {

inline gfx::Image CoffeeGrey(int inWidth, int inHeight) {
  if (const auto path = testing::FindTestData(testing::data::kCoffee)) {
    std::ifstream file(*path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    gfx::Image grey = gfx::DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), gfx::PixelFormat_UInt8);
    if (grey.IsValid() && grey.GetFormat() == gfx::PixelFormat_UInt8) {
      grey.Resize(inWidth, inHeight, 1);
      if (grey.IsValid()) return grey;
    }
  }
  std::mt19937 random(3);
  const int w = inWidth / 4 + 2;
  std::vector<int> lattice(size_t(w) * size_t(inHeight / 4 + 2));
  for (int& value : lattice) value = int(random() % 255);
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const int cx = x / 4, cy = y / 4, fx = x % 4, fy = y % 4;
      const int top = lattice[size_t(cy * w + cx)] * (4 - fx) + lattice[size_t(cy * w + cx + 1)] * fx;
      const int bottom = lattice[size_t((cy + 1) * w + cx)] * (4 - fx) + lattice[size_t((cy + 1) * w + cx + 1)] * fx;
      image.GetWritableRow(y)[x] = uint8_t((top * (4 - fy) + bottom * fy) / 16);
    }
  return image;
}

}  // namespace vek::bench
