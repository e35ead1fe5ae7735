#include "unit_webcam_service/gfx/draw/ScaledImageCache.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/image/ImageData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

// Bytes that vary in every channel, alpha included, so scaling and compositing round differently
// from pixel to pixel.
Image Noise(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint32_t inSeed, int inKind = ImageDataKind_Smart) {
  Image image(ImageDescriptor(inWidth, inHeight, inFormat), nullptr, inKind);
  uint32_t state = inSeed * 2654435761u + 1u;
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * uint32_t(image.GetBytesPerPixel()); ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = uint8_t(state >> 24);
    }
  }
  return image;
}

std::vector<uint8_t> Bytes(const Image& inImage) {
  std::vector<uint8_t> out;
  const size_t row = size_t(inImage.GetWidth()) * size_t(inImage.GetBytesPerPixel());
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* p = inImage.GetRow(int(y));
    out.insert(out.end(), p, p + row);
  }
  return out;
}

struct Draw {
  Rect source;
  Rect dest;
  Rect clip;
  int flags;
};

// The direct draw onto a fresh copy of inBackground.
std::vector<uint8_t> Direct(const Image& inSource, const Image& inBackground, const Draw& inDraw) {
  Image target(inBackground, Rect{0, 0, int32_t(inBackground.GetWidth()), int32_t(inBackground.GetHeight())}, true);
  inSource.DrawIntoClipped(inDraw.source, target, inDraw.dest, inDraw.clip, inDraw.flags);
  return Bytes(target);
}

std::vector<uint8_t> Cached(ScaledImageCache& ioCache, const Image& inSource, const Image& inBackground,
                            const Draw& inDraw) {
  Image target(inBackground, Rect{0, 0, int32_t(inBackground.GetWidth()), int32_t(inBackground.GetHeight())}, true);
  ioCache.DrawIntoClipped(inSource, inDraw.source, target, inDraw.dest, inDraw.clip, inDraw.flags);
  return Bytes(target);
}

TEST(ScaledImageCache, DrawsTheBytesOfADirectDrawFirstTimeAndFromTheCache) {
  struct Case {
    std::string name;
    int32_t sourceFormat;
    int32_t destFormat;
    Draw draw;
    bool kept;  // a scaled picture is made and reused
  };
  const Rect all{0, 0, 64, 48};
  const Case cases[] = {
      {"linear blend, larger", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12}, true},
      {"linear blend, smaller", PixelFormat_BGRA, PixelFormat_BGRA, {{0, 0, 20, 10}, {5, 5, 16, 9}, all, 0x12}, true},
      {"into RGBA", PixelFormat_RGBA, PixelFormat_RGBA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12}, true},
      {"shadow", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 8, 50, 37}, all, 0x102}, true},
      {"premultiplied", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x212}, true},
      {"nearest", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x11}, true},
      {"over black", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x42}, true},
      {"no alpha, copied", PixelFormat_RGB, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12}, true},
      {"a slice", PixelFormat_RGBA, PixelFormat_BGRA, {{7, 0, 14, 10}, {10, 4, 60, 24}, all, 0x12}, true},
      {"clipped", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, {0, 0, 29, 20}, 0x12}, true},
      {"past the edge", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {-9, 30, 70, 60}, all, 0x12}, true},
      {"same size", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 23, 14}, all, 0x12}, false},
      {"area filter", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 8, 6}, all, 0x14}, false},
      {"into RGB", PixelFormat_RGBA, PixelFormat_RGB, {{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12}, false},
      {"clipped away", PixelFormat_RGBA, PixelFormat_BGRA, {{0, 0, 20, 10}, {3, 4, 50, 33}, {60, 0, 64, 2}, 0x12},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image source = Noise(20, 10, c.sourceFormat, 1);
    const Image background = Noise(64, 48, c.destFormat, 2);
    const std::vector<uint8_t> expected = Direct(source, background, c.draw);
    ScaledImageCache cache;
    for (int frame = 0; frame < 3; ++frame) {
      cache.BeginFrame();
      EXPECT_EQ(Cached(cache, source, background, c.draw), expected) << "frame " << frame;
    }
    EXPECT_EQ(cache.GetScaleCount(), c.kept ? 1u : 0u);
    EXPECT_EQ(cache.GetEntryCount(), c.kept ? 1u : 0u);
  }
}

// Every change a kept picture depends on makes a new one: the bytes are those of a direct draw of
// the picture as it is now.
TEST(ScaledImageCache, ChangedPicturesAndSizesAreScaledAgain) {
  const Rect all{0, 0, 64, 48};
  const Draw draw{{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12};
  const Image background = Noise(64, 48, PixelFormat_BGRA, 2);
  ScaledImageCache cache;

  // Written in place by its only other holder.
  Image picture = Noise(20, 10, PixelFormat_RGBA, 1);
  ASSERT_EQ(Cached(cache, picture, background, draw), Direct(picture, background, draw));
  std::memset(picture.GetWritableRow(3), 0x80, 40);
  EXPECT_EQ(Cached(cache, picture, background, draw), Direct(picture, background, draw));

  // Another picture of the same size in the same variable.
  picture = Noise(20, 10, PixelFormat_RGBA, 7);
  EXPECT_EQ(Cached(cache, picture, background, draw), Direct(picture, background, draw));

  // Other sizes, source rectangles and filters of the same picture.
  for (const Draw& other : {Draw{{0, 0, 20, 10}, {3, 4, 51, 33}, all, 0x12}, Draw{{0, 0, 20, 10}, {3, 4, 50, 34}, all, 0x12},
                            Draw{{1, 0, 20, 10}, {3, 4, 50, 33}, all, 0x12}, Draw{{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x11},
                            Draw{{0, 0, 20, 10}, {3, 4, 50, 33}, all, 0x102}}) {
    EXPECT_EQ(Cached(cache, picture, background, other), Direct(picture, background, other));
  }
  // Into a destination of another format.
  const Image rgba = Noise(64, 48, PixelFormat_RGBA, 3);
  EXPECT_EQ(Cached(cache, picture, rgba, draw), Direct(picture, rgba, draw));
  EXPECT_EQ(cache.GetScaleCount(), 9u);

  // Pixels every holder writes in place are never kept.
  Image shared = Noise(20, 10, PixelFormat_RGBA, 4, ImageDataKind_Shared);
  const Image holder = shared;
  ASSERT_EQ(Cached(cache, holder, background, draw), Direct(holder, background, draw));
  std::memset(shared.GetWritableRow(5), 0x20, 40);
  EXPECT_EQ(Cached(cache, holder, background, draw), Direct(holder, background, draw));

  // Pictures not drawn for a while are let go.
  for (int frame = 0; frame < 10; ++frame) cache.BeginFrame();
  EXPECT_EQ(cache.GetEntryCount(), 0u);
}

}  // namespace
}  // namespace vek::gfx
