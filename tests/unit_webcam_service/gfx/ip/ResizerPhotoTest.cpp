// A real photo halved by the 2 by 2 mean (code 3) and the area average (code 9) agrees with
// OpenCV's area resize to within one level; the test is skipped without the photo or OpenCV.
#include "unit_webcam_service/gfx/ip/CreateResizer.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace vek::ip;

TEST(ResizerPhoto, HalvedAstronautAgreesWithAreaResize) {
#ifndef VEK_HAVE_OPENCV
  GTEST_SKIP() << "OpenCV imgproc is not installed (scripts/install-deps installs it)";
#else
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  std::ifstream file(astronaut, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const vek::gfx::Image rgb =
      vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), vek::gfx::PixelFormat_RGB);
  ASSERT_EQ(rgb.GetWidth(), 512u);
  ASSERT_EQ(rgb.GetHeight(), 512u);

  RGBImage colour(512, 512);
  GreyImage grey(512, 512);
  cv::Mat colourMat(512, 512, CV_8UC3), greyMat(512, 512, CV_16UC1);
  for (int y = 0; y < 512; ++y) {
    const uint8_t* row = rgb.GetRow(y);
    std::memcpy(colour.GetRow(y), row, 512 * 3);
    std::memcpy(colourMat.ptr(y), row, 512 * 3);
    for (int x = 0; x < 512; ++x) {
      // A 16-bit grey that uses the whole range.
      const unsigned short value = static_cast<unsigned short>((row[3 * x] * 77 + row[3 * x + 1] * 150 + row[3 * x + 2] * 29));
      grey.GetRow(y)[x] = value;
      greyMat.at<uint16_t>(y, x) = value;
    }
  }
  cv::setNumThreads(1);
  cv::Mat colourArea, greyArea;
  cv::resize(colourMat, colourArea, cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  cv::resize(greyMat, greyArea, cv::Size(256, 256), 0, 0, cv::INTER_AREA);

  for (int code : {3, 9}) {
    RGBImage colourOut(256, 256);
    GreyImage greyOut(256, 256);
    ASSERT_TRUE(CreateResizer<RGBImage>(512, 512, 256, 256, code)->Resize(colour, colourOut));
    ASSERT_TRUE(CreateResizer<GreyImage>(512, 512, 256, 256, code)->Resize(grey, greyOut));
    int worstColour = 0, worstGrey = 0;
    for (int y = 0; y < 256; ++y) {
      const uint8_t* ours = reinterpret_cast<const uint8_t*>(colourOut.GetRow(y));
      for (int i = 0; i < 256 * 3; ++i) worstColour = std::max(worstColour, std::abs(ours[i] - colourArea.ptr(y)[i]));
      for (int x = 0; x < 256; ++x)
        worstGrey = std::max(worstGrey, std::abs(int(greyOut.GetRow(y)[x]) - int(greyArea.at<uint16_t>(y, x))));
    }
    EXPECT_LE(worstColour, 1) << "code " << code;
    EXPECT_LE(worstGrey, 1) << "code " << code;
  }
#endif
}

}  // namespace
