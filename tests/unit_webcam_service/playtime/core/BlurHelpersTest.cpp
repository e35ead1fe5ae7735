#include "unit_webcam_service/playtime/core/BlurHelpers.h"

#include "tests/unit_webcam_service/playtime/core/NeighbourhoodTestImages.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

class BlurHelpersTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 4); }
};

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() || inA.GetFormat() != inB.GetFormat()) {
    return false;
  }
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes) != 0) return false;
  }
  return true;
}

TEST_F(BlurHelpersTest, RadiusZeroIsACopyThatOwnsItsPixels) {
  std::vector<uint8_t> buffer(23 * 17);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 37);
  const Image packed(ImageDescriptor(23, 17, PixelFormat_UInt8), buffer.data(), ImageDataKind_Smart);
  Image wrapper(ImageDescriptor(23, 17, PixelFormat_UInt8), buffer.data(), ImageDataKind_Dumb);
  const Image copy = BlurGreyBuffer(ImageView<vekA>(wrapper), 0, "Smooth Image");
  EXPECT_TRUE(SamePixels(copy, packed));
  std::memset(buffer.data(), 0, buffer.size());  // the caller's buffer changes; the result must not
  EXPECT_TRUE(SamePixels(copy, packed));
  const Image rgb = testing::NoiseImage(19, 11, PixelFormat_RGB, 4);
  EXPECT_TRUE(SamePixels(BlurImage(rgb, 0, nullptr), rgb));
}

TEST_F(BlurHelpersTest, TheBoxBlurOfTheSourceWithOrWithoutAScope) {
  for (int32_t format : {PixelFormat_UInt8, PixelFormat_RGB}) {
    const Image source = testing::NoiseImage(64, 36, format, uint32_t(format));
    for (int radius : {1, 3, 8}) {
      Image wanted;
      ASSERT_TRUE(BoxBlur(source, radius, wanted));
      const Image named = BlurImage(source, radius, "Very Smooth Image");
      EXPECT_TRUE(SamePixels(named, wanted)) << format << " radius " << radius;
      EXPECT_TRUE(SamePixels(BlurImage(source, radius, nullptr), named)) << format << " radius " << radius;
      EXPECT_TRUE(SamePixels(source, testing::NoiseImage(64, 36, format, uint32_t(format)))) << "source written";
    }
  }
}

// One kept output over sources whose size, format and radius change: each result is a fresh blur's,
// and a result someone still holds is never written by the next.
TEST_F(BlurHelpersTest, KeptOutputOfChangingSizesSharesNothing) {
  struct Step {
    uint32_t width, height;
    int32_t format;
    int radius;
    bool holdResult;
  };
  const Step steps[] = {{64, 36, PixelFormat_RGB, 1, false}, {64, 36, PixelFormat_RGB, 1, false},
                        {64, 36, PixelFormat_RGB, 3, true},  {64, 36, PixelFormat_RGB, 1, false},
                        {40, 50, PixelFormat_RGB, 1, false}, {40, 50, PixelFormat_UInt8, 2, false},
                        {40, 50, PixelFormat_UInt8, 2, true}, {17, 9, PixelFormat_UInt8, 1, false},
                        {64, 36, PixelFormat_RGB, 1, false}, {0, 0, PixelFormat_RGB, 1, false}};
  Image kept;
  std::vector<std::pair<Image, Image>> held;  // a result still held, and a private copy of it
  uint32_t seed = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.width << "x" << step.height << " format " << step.format << " radius "
                                      << step.radius);
    const Image source = step.width ? testing::NoiseImage(step.width, step.height, step.format, ++seed) : Image();
    const Image wanted = BlurImage(source, step.radius, nullptr);
    EXPECT_EQ(BlurImageInto(source, step.radius, "Smooth Image", kept), wanted.IsValid());
    EXPECT_EQ(kept.IsValid(), wanted.IsValid());
    if (wanted.IsValid()) EXPECT_TRUE(SamePixels(kept, wanted));
    if (step.holdResult) {
      Image copy;
      copy.AssignDetached(kept);
      held.emplace_back(kept, copy);
    }
  }
  for (const auto& [result, copy] : held) EXPECT_TRUE(SamePixels(result, copy));
  // Into itself: the result is still the blur of what the image held.
  Image self = testing::NoiseImage(30, 20, PixelFormat_RGB, 99);
  const Image wanted = BlurImage(self, 1, nullptr);
  ASSERT_TRUE(BlurImageInto(self, 1, nullptr, self));
  EXPECT_TRUE(SamePixels(self, wanted));
}

TEST_F(BlurHelpersTest, BufferViewsAreReadAsPackedRows) {
  // A grey buffer of packed 30-byte rows, seen through an image whose stride claims 40 bytes.
  const Image packed = testing::NoiseImage(30, 20, PixelFormat_UInt8, 8);
  std::vector<uint8_t> buffer(40 * 20, 0);
  std::memcpy(buffer.data(), packed.GetPixels(), 30 * 20);
  ImageDescriptor padded(30, 20, PixelFormat_UInt8);
  padded.mStride = 40;
  const Image wide(padded, buffer.data(), ImageDataKind_Dumb);
  ASSERT_EQ(wide.GetStride(), 40);
  Image wanted;
  ASSERT_TRUE(BoxBlur(packed, 2, wanted));
  EXPECT_TRUE(SamePixels(BlurGreyBuffer(ImageView<vekA>(wide), 2, nullptr), wanted));

  // Colour: an "RGB" result over a "BGR" view's bytes, rows 3 W apart.
  const Image rgb = testing::NoiseImage(21, 13, PixelFormat_RGB, 5);
  Image bgr(ImageDescriptor(21, 13, PixelFormat_BGR), const_cast<uint8_t*>(rgb.GetPixels()), ImageDataKind_Dumb);
  ASSERT_TRUE(BoxBlur(rgb, 1, wanted));
  const Image got = BlurRGBBuffer(ImageView<vekBGR>(bgr), 1, "Smooth Image");
  EXPECT_EQ(got.GetFormat(), PixelFormat_RGB);
  EXPECT_TRUE(SamePixels(got, wanted));
}

TEST_F(BlurHelpersTest, UnhandledFormatsAndRadiiGiveTheEmptyImage) {
  const Image grey16(16, 16, PixelFormat_UInt16);
  EXPECT_FALSE(BlurImage(grey16, 2, "Smooth Image").IsValid());
  const Image grey = testing::NoiseImage(16, 16, PixelFormat_UInt8, 2);
  EXPECT_FALSE(BlurImage(grey, -1, nullptr).IsValid());
  EXPECT_FALSE(BlurGreyBuffer(ImageView<vekA>(), 1, nullptr).IsValid());
}

}  // namespace
}  // namespace vek::gfx
