// The typed pixel array: its guard byte after the last pixel, views that free nothing, and the
// fatal stop when code wrote past the end.
#include "unit_webcam_service/gfx/ip/Image.h"
#include "vek/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using vek::ip::Image;
using vek::ip::TRGB;

TEST(IpImage, ResizeWritesTheGuardRightAfterTheLastPixel) {
  Image<unsigned short> image;
  image.Resize(24, 16);
  ASSERT_TRUE(image.IsOwned());
  EXPECT_EQ(image.GetWidth(), 24);
  EXPECT_EQ(image.GetHeight(), 16);
  // 24 x 16 pixels of 2 bytes: the guard sits at byte 768.
  EXPECT_EQ(image.GetGuardOffset(), 768u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[768], 'E');
  // Every pixel is writable without touching the guard.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) image.GetRow(y)[x] = 0xFFFF;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[768], 'E');

  const unsigned short* before = image.GetPixels();
  image.Resize(24, 16);
  EXPECT_EQ(image.GetPixels(), before);
  EXPECT_EQ(image.GetRow(15)[23], 0xFFFF);
}

TEST(IpImage, RGBPixelsAreThreeBytesAndTheGuardFollowsThem) {
  Image<TRGB<unsigned char>> image(5, 3);
  EXPECT_EQ(image.GetGuardOffset(), 45u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[45], 'E');
  image.GetRow(2)[4] = {1, 2, 3};
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[44], 3);
  // A new size drops the old pixels and moves the guard.
  image.Resize(2, 2);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[12], 'E');
}

TEST(IpImage, AViewFreesNothingAndLeavesTheBufferAlone) {
  std::vector<unsigned short> buffer(12, 7);
  {
    Image<unsigned short> view(buffer.data(), 4, 3);
    EXPECT_FALSE(view.IsOwned());
    EXPECT_EQ(view.GetRow(2), buffer.data() + 8);
  }
  EXPECT_EQ(buffer, std::vector<unsigned short>(12, 7));

  // Resizing a view makes it own new pixels; the caller's buffer stays as it was.
  Image<unsigned short> view(buffer.data(), 4, 3);
  view.Resize(4, 3);
  EXPECT_TRUE(view.IsOwned());
  EXPECT_NE(view.GetPixels(), buffer.data());
}

TEST(IpImage, SizesThatAreNotPositiveGiveNoPixelsButAGuard) {
  Image<unsigned short> image(0, 10);
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(image.GetPixels())[0], 'E');
  image.Resize(-3, 4);
  EXPECT_EQ(image.GetPixelCount(), 0u);
}

TEST(IpImageDeathTest, WritingPastTheLastPixelEndsTheProcessWhenTheImageEnds) {
  EXPECT_EXIT(
      {
        Image<unsigned short> image(24, 16);
        // One element past the end overwrites the guard.
        image.GetPixels()[24 * 16] = 0;
      },
      ::testing::ExitedWithCode(vek::kAssertionExitCode), "Assertion Failure");
}

}  // namespace
