// The real photos the matte suites run on, decoded from the test data folder.
#pragma once

#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx::mattetest {

// The astronaut photo as "RGB"; the empty image when the data is not there.
inline Image Astronaut() {
  const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
}

}  // namespace vek::gfx::mattetest
