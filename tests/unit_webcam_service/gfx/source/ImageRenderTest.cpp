// Rendering sources into images: allocation of an empty target, clipping at every edge, blend and
// copy modes, a source without format, planar 4:2:0 targets through packed YUV, the keep-going
// callback per band, one-byte formats copied as they are, layer order, and bands on the pool
// against one thread.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "tests/unit_webcam_service/gfx/source/PatternImage.h"
#include "tests/unit_webcam_service/gfx/colour/YUVTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

Image Filled(int inWidth, int inHeight, int inFormat, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::memset(image.GetWritablePixels(), inValue, image.GetDescriptor().GetDataSize());
  return image;
}

const uint8_t* Pixel(const Image& inImage, int inX, int inY) {
  return inImage.GetRow(inY) + size_t(inX) * size_t(inImage.GetBytesPerPixel());
}

// A source of the given size that has no pixel format.
class FormatlessSource : public ImageSource {
public:
  ImageSourcePtr Clone() const override { return std::make_unique<FormatlessSource>(); }
  int GetWidth() const override { return 4; }
  int GetHeight() const override { return 3; }
  int GetFormat() const override { return PixelFormat_Unknown; }
  const uint8_t* GetRow(int) override { return nullptr; }
  void ReadRow(int, void*) override {}
};

struct StopAfter {
  std::atomic<int> calls{0};
  bool Stop() {
    ++calls;
    return false;
  }
};

TEST(ImageRender, EmptyTargetTakesTheSourceSizeAndFormat) {
  const Image source = PatternImage(7, 5, PixelFormat_BGR);
  Image target;
  target.Render(MakeImageSource(source), 0, 0, RenderMode_Copy, false);
  ASSERT_EQ(target.GetWidth(), 7u);
  ASSERT_EQ(target.GetHeight(), 5u);
  ASSERT_EQ(target.GetFormat(), PixelFormat_BGR);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(target.GetRow(y), source.GetRow(y), 21));
}

TEST(ImageRender, LayersAreClippedToTheTarget) {
  const Image source = PatternImage(50, 50, PixelFormat_BGRA);
  // x = -10: target columns 0 to 39 from source columns 10 to 49.
  Image left = Filled(100, 100, PixelFormat_BGRA, 7);
  left.Render(MakeImageSource(source), -10, 0, RenderMode_Copy, true);
  for (int y : {0, 25, 49}) {
    EXPECT_EQ(0, std::memcmp(Pixel(left, 0, y), Pixel(source, 10, y), 40 * 4));
    EXPECT_EQ(Pixel(left, 40, y)[0], 7);
  }
  EXPECT_EQ(Pixel(left, 0, 50)[0], 7);
  // y = 90: rows 90 to 99 only; the rows above keep their content.
  Image low = Filled(100, 100, PixelFormat_BGRA, 7);
  low.Render(MakeImageSource(source), 0, 90, RenderMode_Copy, true);
  for (int y = 0; y < 90; ++y) ASSERT_EQ(Pixel(low, 0, y)[0], 7) << y;
  for (int y = 90; y < 100; ++y) ASSERT_EQ(0, std::memcmp(Pixel(low, 0, y), source.GetRow(y - 90), 200)) << y;
  // Wholly outside: nothing drawn.
  Image outside = Filled(10, 10, PixelFormat_BGRA, 7);
  outside.Render(MakeImageSource(source), 10, 0, RenderMode_Copy, false);
  outside.Render(MakeImageSource(source), -50, 0, RenderMode_Copy, false);
  outside.Render(MakeImageSource(source), 0, -50, RenderMode_Copy, false);
  for (int y = 0; y < 10; ++y)
    for (int i = 0; i < 40; ++i) ASSERT_EQ(outside.GetRow(y)[i], 7);
}

TEST(ImageRender, BlendModesNeedAlphaElseTheSourceIsConvertedAndCopied) {
  Image rgba(2, 1, PixelFormat_RGBA);
  const uint8_t pixels[8] = {10, 20, 30, 0, 40, 50, 60, 255};
  std::memcpy(rgba.GetWritablePixels(), pixels, 8);
  // Straight alpha: a transparent pixel leaves the target; premultiplied: its colour is added.
  const std::pair<int, std::vector<uint8_t>> blends[] = {{RenderMode_Blend, {100, 100, 100, 40, 50, 60}},
                                                         {RenderMode_BlendPremultiplied, {110, 120, 130, 40, 50, 60}}};
  for (const auto& [mode, expected] : blends) {
    Image blended = Filled(2, 1, PixelFormat_RGB, 100);
    blended.Render(MakeImageSource(rgba), 0, 0, mode, false);
    EXPECT_EQ((std::vector<uint8_t>(blended.GetRow(0), blended.GetRow(0) + 6)), expected) << mode;
  }
  Image copied = Filled(2, 1, PixelFormat_RGB, 100);
  copied.Render(MakeImageSource(rgba), 0, 0, RenderMode_Copy, false);
  EXPECT_EQ((std::vector<uint8_t>(copied.GetRow(0), copied.GetRow(0) + 6)), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  // A source without alpha is copied whatever the mode.
  const Image bgr = PatternImage(2, 1, PixelFormat_BGR);
  Image target = Filled(2, 1, PixelFormat_BGR, 100);
  target.Render(MakeImageSource(bgr), 0, 0, RenderMode_Blend, false);
  EXPECT_EQ(0, std::memcmp(target.GetRow(0), bgr.GetRow(0), 6));
}

TEST(ImageRender, SourceWithoutFormatClearsTheTarget) {
  Image target = Filled(6, 4, PixelFormat_BGRA, 9);
  target.Render(std::make_unique<FormatlessSource>(), 1, 1, RenderMode_Copy, false);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 24; ++i) ASSERT_EQ(target.GetRow(y)[i], 0);
}

TEST(ImageRender, PlanarTargetIsDrawnThroughPackedYUV) {
  Image yv12 = Filled(641, 481, PixelFormat_YV12, 0x50);
  Image source(20, 10, PixelFormat_BGRA);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = source.GetWritableRow(y) + 4 * x;
      p[0] = uint8_t(10 * x), p[1] = uint8_t(20 * y), p[2] = 200, p[3] = 255;
    }
  yv12.Render(MakeImageSource(source), 5, 5, RenderMode_Copy, true);
  ASSERT_EQ(yv12.GetFormat(), PixelFormat_YV12);
  ASSERT_EQ(yv12.GetWidth(), 640u);
  ASSERT_EQ(yv12.GetHeight(), 480u);
  for (auto [x, y] : {std::pair{0, 0}, {4, 4}, {25, 5}, {5, 15}, {639, 479}}) EXPECT_EQ(yv12.GetRow(y)[x], 0x50) << x;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = source.GetRow(y) + 4 * x;
      ASSERT_EQ(yv12.GetRow(y + 5)[x + 5], ToYUV(p[2], p[1], p[0]).y) << x << "," << y;
    }
}

TEST(ImageRender, KeepGoingFalseLeavesOneRowPerBand) {
  const Image source = PatternImage(8, 64, PixelFormat_BGRA);
  for (bool threaded : {false, true}) {
    Image target = Filled(8, 64, PixelFormat_BGRA, 7);
    StopAfter stop;
    RenderLayerList list;
    list.Append({MakeImageSource(source), 0, 0, RenderMode_Copy});
    RenderLayers(target, list, threaded, NewMemberCallback(&stop, &StopAfter::Stop));
    EXPECT_EQ(list.GetCount(), 0);
    int rendered = 0;
    for (int y = 0; y < 64; ++y) rendered += std::memcmp(target.GetRow(y), source.GetRow(y), 32) == 0;
    EXPECT_EQ(rendered, stop.calls.load()) << threaded;
    EXPECT_GE(rendered, 1);
    if (!threaded) { EXPECT_EQ(0, std::memcmp(target.GetRow(0), source.GetRow(0), 32)); }
  }
}

TEST(ImageRender, OneByteFormatsAreCopiedByteForByte) {
  const Image grey = PatternImage(9, 3, PixelFormat_UInt8);
  Image alpha = Filled(9, 3, PixelFormat_Alpha8, 0);
  alpha.Render(MakeImageSource(grey), 0, 0, RenderMode_Copy, false);
  EXPECT_EQ(alpha.GetFormat(), PixelFormat_Alpha8);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(alpha.GetRow(y), grey.GetRow(y), 9));
}

TEST(ImageRender, LayerListsDrawInOrderAndClone) {
  RenderLayerList list;
  EXPECT_EQ(list.GetBottom(), 0);
  list.Append({MakeImageSource(Filled(4, 4, PixelFormat_BGRA, 1)), 0, 0, RenderMode_Copy});
  list.Append({MakeImageSource(Filled(2, 3, PixelFormat_BGRA, 2)), 1, 4, RenderMode_Copy});
  list.Append({MakeImageSource(Filled(2, 2, PixelFormat_BGRA, 3)), 2, 2, RenderMode_Copy});
  EXPECT_EQ(list.GetBottom(), 7);
  RenderLayerList copy;
  list.CloneInto(copy);
  ASSERT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy[1].mX, 1);
  EXPECT_EQ(copy[1].mY, 4);
  EXPECT_NE(copy[1].mSource.get(), list[1].mSource.get());
  Image target = Filled(6, 6, PixelFormat_BGRA, 0);
  RenderLayers(target, copy, false);
  EXPECT_EQ(Pixel(target, 1, 1)[0], 1);
  EXPECT_EQ(Pixel(target, 3, 3)[0], 3);  // the later layer lies over the earlier
  EXPECT_EQ(Pixel(target, 2, 5)[0], 2);
  EXPECT_EQ(Pixel(target, 5, 0)[0], 0);
}

TEST(ImageRender, BandsOnThePoolMatchOneThread) {
  const Image source = PatternImage(317, 211, PixelFormat_BGRA, 3);
  Image single = Filled(400, 300, PixelFormat_RGB, 5), pooled = Filled(400, 300, PixelFormat_RGB, 5);
  single.Render(MakeResizeSource(MakeImageSource(source), 350, 280, 1), -7, 11, RenderMode_Copy, false);
  pooled.Render(MakeResizeSource(MakeImageSource(source), 350, 280, 1), -7, 11, RenderMode_Copy, true);
  for (int y = 0; y < 300; ++y) ASSERT_EQ(0, std::memcmp(single.GetRow(y), pooled.GetRow(y), 1200)) << y;
  EXPECT_NE(Pixel(single, 0, 11)[0], 5);
}

}  // namespace
}  // namespace vek::gfx
