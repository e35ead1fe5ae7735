// The frame copy's streaming form against the plain bytes: any length, any alignment of either
// side, rows reversed or not. The suite runs a second time with the plain kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

namespace lumora::driver::testing {
namespace {

std::vector<uint8_t> Pattern(size_t inSize, unsigned inSeed) {
  std::vector<uint8_t> bytes(inSize);
  for (size_t i = 0; i < inSize; ++i) bytes[i] = uint8_t(i * 131 + i / 251 + inSeed * 29);
  return bytes;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

TEST(FrameCopyKernelTest, EveryByteArrivesAndNothingAroundTheTargetIsWritten) {
  const size_t sizes[] = {0, 1, 31, 127, 128, 159, 160, 161, 4095, 262147};
  const size_t targetOffsets[] = {0, 1, 17, 31};
  const size_t sourceOffsets[] = {0, 3};
  for (bool streaming : {false, true}) {
    for (size_t size : sizes) {
      for (size_t targetOffset : targetOffsets) {
        for (size_t sourceOffset : sourceOffsets) {
          const std::vector<uint8_t> source = Pattern(size + sourceOffset + 1, unsigned(size + targetOffset));
          std::vector<uint8_t> target(size + targetOffset + 2 * kGuard, kGuardByte);
          uint8_t* into = target.data() + kGuard + targetOffset;
          CopyBytes(into, source.data() + sourceOffset, size, streaming);
          StreamingCopyDone();
          const auto where = ::testing::Message() << "size " << size << ", target +" << targetOffset << ", source +"
                                                  << sourceOffset << (streaming ? ", streaming" : "");
          EXPECT_EQ(0, size == 0 ? 0 : std::memcmp(into, source.data() + sourceOffset, size)) << where;
          bool guardsKept = true;
          for (size_t i = 0; i < kGuard + targetOffset; ++i) guardsKept = guardsKept && target[i] == kGuardByte;
          for (size_t i = kGuard + targetOffset + size; i < target.size(); ++i)
            guardsKept = guardsKept && target[i] == kGuardByte;
          EXPECT_TRUE(guardsKept) << where;
        }
      }
    }
  }
}

TEST(FrameCopyKernelTest, LargeFramesOfOddWidthsKeepTheirRowOrderRules) {
  // Large enough for the streaming stores; rows of odd byte counts and padding, so no row starts
  // on a vector boundary. Bottom-up RGB leaves with its rows reversed, the rest unchanged.
  struct Case {
    int32_t width, height;
    uint16_t bits;
    uint32_t compression;
    size_t stride;  // ((width x bits + 31) / 32) x 4, by hand
    bool reversed;
  };
  const Case cases[] = {
      {641, 171, 24, platform::ks::BI_RGB, 1924, true},
      {333, 203, 32, platform::ks::BI_RGB, 1332, true},
      {641, -171, 24, platform::ks::BI_RGB, 1924, false},
      {1281, 103, 16, 0x32595559, 2564, false},  // YUY2
  };
  for (const Case& c : cases) {
    const size_t rows = size_t(c.height < 0 ? -c.height : c.height);
    const size_t size = c.stride * rows;
    ASSERT_GE(size, kStreamingCopyBytes) << c.width;
    platform::ks::BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biBitCount = c.bits;
    header.biCompression = c.compression;
    header.biSizeImage = uint32_t(size);
    const std::vector<uint8_t> source = Pattern(size + 1, unsigned(c.width));
    std::vector<uint8_t> target(size + 1 + kGuard, kGuardByte);
    // The source one byte off its allocation's alignment, the target too.
    CopyFrame(source.data() + 1, target.data() + 1, size, header);
    bool same = true;
    for (size_t row = 0; row < rows && same; ++row) {
      const size_t from = c.reversed ? rows - 1 - row : row;
      same = std::memcmp(target.data() + 1 + row * c.stride, source.data() + 1 + from * c.stride, c.stride) == 0;
    }
    EXPECT_TRUE(same) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(kGuardByte, target[0]);
    EXPECT_EQ(kGuardByte, target[size + 1]);
  }
}

}  // namespace
}  // namespace lumora::driver::testing
