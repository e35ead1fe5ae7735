#include "unit_webcam_service/gfx/draw/ImageDrawing.h"

#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace vek::gfx {
namespace {

// An image of the format whose pixel bytes are given row after row (rows without gaps).
Image Make(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, std::initializer_list<int> inBytes) {
  Image image(inWidth, inHeight, inFormat);
  std::vector<uint8_t> bytes(inBytes.begin(), inBytes.end());
  EXPECT_EQ(bytes.size(), size_t(image.GetStride()) * inHeight);
  std::memcpy(image.GetWritablePixels(), bytes.data(), bytes.size());
  return image;
}

Image Filled(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint8_t inByte) {
  Image image(inWidth, inHeight, inFormat);
  std::memset(image.GetWritablePixels(), inByte, size_t(image.GetStride()) * inHeight);
  return image;
}

std::vector<uint8_t> Bytes(const Image& inImage) {
  const uint8_t* p = inImage.GetPixels();
  return std::vector<uint8_t>(p, p + size_t(inImage.GetStride()) * inImage.GetHeight());
}

TEST(ImageDrawing, FilterKindOfTheFlags) {
  const std::pair<uint32_t, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 4}, {5, 1},
                                            {6, 1}, {7, 1}, {12, 4}, {0x202, 2}, {0x244, 4}};
  for (const auto& [flags, kind] : cases) EXPECT_EQ(DrawFilterKind(flags), kind) << flags;
}

TEST(ImageDrawing, EmptyRectanglesDrawAndFillNothing) {
  const Image source = Filled(4, 4, PixelFormat_RGBA, 200);
  Image dest = Filled(4, 4, PixelFormat_BGRA, 77);
  const auto before = Bytes(dest);
  EXPECT_FALSE(BlitImageRect(source, Rect{0, 0, 0, 5}, dest, Rect{0, 0, 4, 4}, 64));
  EXPECT_FALSE(BlitImageRect(source, Rect{0, 0, 4, 4}, dest, Rect{2, 0, 2, 4}, 128));
  // Heights count too: a source without rows has nothing to sample.
  EXPECT_FALSE(BlitImageRect(source, Rect{0, 0, 4, 0}, dest, Rect{0, 0, 4, 4}, 64));
  EXPECT_FALSE(BlitImageRect(source, Rect{0, 0, 4, 4}, dest, Rect{0, 1, 4, 1}, 64));
  EXPECT_EQ(Bytes(dest), before);
}

TEST(ImageDrawing, DestinationsWithoutRoutineAreLeftAlone) {
  const Image source = Filled(4, 2, PixelFormat_BGRA, 200);
  for (int32_t format : {PixelFormat_YUY2, PixelFormat_YV12, PixelFormat_BGRA32f, PixelFormat_RGBA5551}) {
    Image dest = Filled(4, 2, format, 9);
    const auto before = Bytes(dest);
    EXPECT_TRUE(BlitImage(source, dest, 64)) << format;
    EXPECT_EQ(Bytes(dest), before) << format;
  }
}

TEST(ImageDrawing, AlphaModes) {
  // RGBA pixels: transparent red, opaque white, half-covered (200, 100, 40).
  const Image source = Make(3, 1, PixelFormat_RGBA, {255, 0, 0, 0, 255, 255, 255, 255, 200, 100, 40, 128});

  // Black backdrop under an RGB destination, composited from float RGBA rows.
  Image rgb = Filled(3, 1, PixelFormat_RGB, 90);
  EXPECT_TRUE(BlitImage(source, rgb, 64));
  const auto rgbBytes = Bytes(rgb);
  EXPECT_EQ(std::vector<uint8_t>(rgbBytes.begin(), rgbBytes.begin() + 6), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));

  // An opaque source ignores the backdrop modes and is copied.
  const Image opaque = Make(1, 1, PixelFormat_RGB, {1, 2, 3});
  Image copied = Filled(1, 1, PixelFormat_BGR, 90);
  EXPECT_TRUE(BlitImage(opaque, copied, 64));
  EXPECT_EQ(Bytes(copied), (std::vector<uint8_t>{3, 2, 1}));

  // Copy mode: the converted source replaces whatever was there.
  Image bgra = Filled(3, 1, PixelFormat_BGRA, 90);
  EXPECT_TRUE(BlitImage(source, bgra, 8));
  EXPECT_EQ(Bytes(bgra), (std::vector<uint8_t>{0, 0, 255, 0, 255, 255, 255, 255, 40, 100, 200, 128}));

  // Straight rule over opaque black: 200 x 128 / 255 = 100, alpha 127 + 64 = 191.
  const Image half = Make(1, 1, PixelFormat_BGRA, {40, 100, 200, 128});
  Image black = Make(1, 1, PixelFormat_BGRA, {0, 0, 0, 255});
  EXPECT_TRUE(BlitImage(half, black, 0));
  EXPECT_EQ(Bytes(black), (std::vector<uint8_t>{20, 50, 100, 191}));

  // 0x248 matches no backdrop mode: premultiplied rule over the existing white, no fill.
  Image white = Filled(1, 1, PixelFormat_BGRA, 255);
  EXPECT_TRUE(BlitImage(half, white, 0x248));
  EXPECT_EQ(Bytes(white), (std::vector<uint8_t>{167, 227, 255, 255}));

  // Checkerboard backdrop: a transparent source shows it (dark at the origin, light 16 pixels on).
  const Image clear = Filled(20, 1, PixelFormat_RGBA, 0);
  Image checker = Filled(20, 1, PixelFormat_BGRA, 7);
  EXPECT_TRUE(BlitImage(clear, checker, 128));
  const auto c = Bytes(checker);
  EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 4), (std::vector<uint8_t>{0x40, 0x40, 0x40, 255}));
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 64, c.begin() + 68), (std::vector<uint8_t>{0xC0, 0xC0, 0xC0, 255}));
}

TEST(ImageDrawing, SameSizeDrawsByDestination) {
  // Alpha8 with blending and the premultiplied bit stays as it is; without the bit, the straight rule.
  const Image mask = Make(2, 1, PixelFormat_Alpha8, {128, 255});
  Image a = Make(2, 1, PixelFormat_Alpha8, {100, 0});
  EXPECT_TRUE(BlitImage(mask, a, 0x200));
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{100, 0}));
  EXPECT_TRUE(BlitImage(mask, a, 0));
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{uint8_t(100 * 127 / 255 + 128 * 128 / 255), 255}));

  // Grey-and-alpha destinations come out opaque from both rules.
  const Image ga = Make(2, 1, PixelFormat_GreyAlpah8, {200, 0, 10, 128});
  for (uint32_t flags : {0u, 0x200u}) {
    Image dest = Make(2, 1, PixelFormat_GreyAlpah8, {50, 3, 60, 0});
    EXPECT_TRUE(BlitImage(ga, dest, flags));
    EXPECT_EQ(dest.GetPixels()[1], 255);
    EXPECT_EQ(dest.GetPixels()[3], 255);
    if (flags == 0) { EXPECT_EQ(dest.GetPixels()[0], 50); }
  }

  // A BGRA source blended onto BGR through float RGBA: alpha 0 keeps the destination.
  const Image bgra = Make(2, 1, PixelFormat_BGRA, {9, 9, 9, 0, 0, 0, 255, 255});
  Image bgr = Filled(2, 1, PixelFormat_BGR, 77);
  EXPECT_TRUE(BlitImage(bgra, bgr, 0));
  EXPECT_EQ(Bytes(bgr), (std::vector<uint8_t>{77, 77, 77, 0, 0, 255}));

  // Plain-copy destinations take the source rows whatever the premultiplied bit says.
  const Image grey = Make(3, 1, PixelFormat_UInt8, {1, 2, 3});
  Image g = Filled(3, 1, PixelFormat_UInt8, 0);
  EXPECT_TRUE(BlitImage(grey, g, 0x202));
  EXPECT_EQ(Bytes(g), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ImageDrawing, RectanglesAndScaling) {
  // A 2 x 2 block of the source drawn into the middle of a 4 x 3 destination.
  const Image source = Make(3, 2, PixelFormat_UInt8, {1, 2, 3, 4, 5, 6});
  Image dest = Filled(4, 3, PixelFormat_UInt8, 0);
  EXPECT_TRUE(BlitImageRect(source, Rect{1, 0, 3, 2}, dest, Rect{1, 1, 3, 3}, 1));
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{0, 0, 0, 0, 0, 2, 3, 0, 0, 5, 6, 0}));

  // One pixel more takes the resampler: nearest 3 -> 4 columns samples 0, 1, 1, 2 (centres).
  Image wider = Filled(4, 1, PixelFormat_UInt8, 0);
  EXPECT_TRUE(BlitImageRect(source, Rect{0, 0, 3, 1}, wider, Rect{0, 0, 4, 1}, 0));
  EXPECT_EQ(Bytes(wider), (std::vector<uint8_t>{1, 2, 2, 3}));
  // Area 2:1 halves.
  const Image pair = Make(4, 1, PixelFormat_UInt8, {10, 20, 30, 50});
  Image half = Filled(2, 1, PixelFormat_UInt8, 0);
  EXPECT_TRUE(BlitImage(pair, half, 12));
  EXPECT_EQ(Bytes(half), (std::vector<uint8_t>{15, 40}));
}

TEST(ImageDrawing, SourcesWithoutRowTransformAreConvertedFirst) {
  // BGRA32f has a row conversion but no row transform into BGRA.
  Image source(2, 1, PixelFormat_BGRA32f);
  const float pixels[8] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  std::memcpy(source.GetWritablePixels(), pixels, sizeof pixels);
  Image dest = Filled(2, 1, PixelFormat_BGRA, 0);
  EXPECT_TRUE(BlitImage(source, dest, 8));
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

  // A source nothing can convert is not drawn.
  const Image odd = Filled(2, 1, PixelFormat_RGBA5551, 0x55);
  Image untouched = Filled(2, 1, PixelFormat_BGRA, 3);
  EXPECT_TRUE(BlitImage(odd, untouched, 0));
  EXPECT_EQ(Bytes(untouched), std::vector<uint8_t>(8, 3));
}

TEST(ImageDrawing, SharedDestinationIsCopiedBeforeWriting) {
  const Image source = Filled(2, 2, PixelFormat_BGR, 5);
  Image dest = Filled(2, 2, PixelFormat_BGR, 1);
  const Image sharing = dest;
  EXPECT_TRUE(BlitImage(source, dest, 0));
  EXPECT_EQ(Bytes(dest), std::vector<uint8_t>(12, 5));
  EXPECT_EQ(Bytes(sharing), std::vector<uint8_t>(12, 1));
}

}  // namespace
}  // namespace vek::gfx
