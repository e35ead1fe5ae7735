#include "unit_webcam_service/output/filters/FilterEffects.h"

#include "tests/support/HeldPool.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using vek::MBString;
using vek::gfx::CreateFilterEffects;
using vek::gfx::FilterEffects;
using vek::gfx::Image;
using vek::gfx::PixelFormat_BGR;
using vek::gfx::PixelFormat_BGRA;
using vek::gfx::PixelFormat_UInt8;

struct Rgb {
  int r, g, b;
};

void Put(Image& ioImage, int inX, int inY, Rgb inColour, int inAlpha = 255) {
  uint8_t* p = ioImage.GetWritableRow(inY) + inX * ioImage.GetBytesPerPixel();
  p[0] = uint8_t(inColour.b);
  p[1] = uint8_t(inColour.g);
  p[2] = uint8_t(inColour.r);
  if (ioImage.GetBytesPerPixel() == 4) p[3] = uint8_t(inAlpha);
}

Rgb At(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + inX * inImage.GetBytesPerPixel();
  return {p[2], p[1], p[0]};
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, Rgb inColour) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) Put(image, x, y, inColour);
  return image;
}

Image Matte(int inWidth, int inHeight, uint8_t inValue) {
  Image matte(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(matte.GetWritableRow(y), inValue, size_t(inWidth));
  return matte;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return false;
  const size_t bytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), bytes) != 0) return false;
  return true;
}

std::unique_ptr<FilterEffects> Effects(int32_t inFormat, int inRandom = 5) {
  return std::unique_ptr<FilterEffects>(CreateFilterEffects(inFormat, [inRandom] { return inRandom; }));
}

class FilterEffectsTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, unsigned(GetParam())); }
};

TEST(FilterEffectsFactoryTest, OnlyBlueGreenRedFormats) {
  for (int type : {PixelFormat_BGR, PixelFormat_BGRA}) EXPECT_NE(std::unique_ptr<FilterEffects>(CreateFilterEffects(type)), nullptr);
  for (int type : {0, int(vek::gfx::PixelFormat_RGB), int(vek::gfx::PixelFormat_RGBA), int(PixelFormat_UInt8)})
    EXPECT_EQ(std::unique_ptr<FilterEffects>(CreateFilterEffects(type)), nullptr) << type;
}

TEST_P(FilterEffectsTest, NothingSelectedChangesNothing) {
  Image frame = Filled(40, 30, PixelFormat_BGR, {10, 120, 250});
  const Image before = Filled(40, 30, PixelFormat_BGR, {10, 120, 250});
  for (const char* list : {"", "None", "vignette", "Blu", "bloom, camera noise"}) {
    Effects(PixelFormat_BGR)->Apply(frame, Matte(40, 30, 0), MBString(list));
    EXPECT_TRUE(SamePixels(frame, before)) << list;
  }
}

// Shading s of a pixel at distance d from the centre of a W x H frame: 255 up to (0.5 - 0.2 k) H,
// then 255 - ((d - start) / (H / 20))^2; each channel becomes (c x s) >> 8.
TEST_P(FilterEffectsTest, VignetteShadesFromTheStrengthsDistance) {
  struct Case {
    const char* mList;
    int mWidth, mHeight;
    int mX, mY;
    int mExpected;  // of a channel of 200
  };
  const Case cases[] = {
      {"Vignette", 640, 480, 320 + 240, 240, 200},                // at the start distance 0.5 H
      {"Vignette", 640, 480, 320 + 288, 240, 200 * 251 >> 8},     // 255 - (48 / 24)^2
      {"Vignette", 640, 480, 320 + 168, 240, 200},                // k 0: well inside
      {"Vignette 1, Vignette 3", 640, 480, 320 + 180, 240, 200 * 252 >> 8},  // k 1: start 144, 255 - 1.5^2
      {"Vignette", 640, 480, 320 + 180, 240, 200},                // the same pixel with k 0
      {"Vignette 2", 640, 480, 320, 240 + 228, 200 * 248 >> 8},   // k 0.75: start 168, 255 - 2.5^2
      {"Vignette 3", 640, 480, 0, 0, 200 * 141 >> 8},             // corner: 400 out, 255 - (256 / 24)^2
      {"Vignette 3", 640, 100, 0, 0, 0},                          // black from 0.8 H beyond the start
      {"Vignette", 40, 10, 20 + 7, 5, 200 * 251 >> 8},            // under 20 rows: divided by 1
  };
  for (const Case& c : cases) {
    // Under a sanitizer one full frame of each strength list and size is enough for the pool.
    if (vek::testing::kSanitized && (&c == &cases[0] || &c == &cases[2] || &c == &cases[4])) continue;
    Image frame = Filled(c.mWidth, c.mHeight, PixelFormat_BGR, {200, 200, 200});
    Effects(PixelFormat_BGR)->Apply(frame, Matte(c.mWidth, c.mHeight, 0), MBString(c.mList));
    const Rgb p = At(frame, c.mX, c.mY);
    EXPECT_EQ(p.r, c.mExpected) << c.mList << " at " << c.mX << "," << c.mY;
    EXPECT_EQ(p.g, c.mExpected);
    EXPECT_EQ(p.b, c.mExpected);
  }
}

TEST_P(FilterEffectsTest, VignetteLeavesTheInnerDiscAlone) {
  Image frame = Filled(640, 480, PixelFormat_BGR, {0, 0, 0});
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) Put(frame, x, y, {x & 255, y & 255, (x + y) & 255});
  const Image before = frame;
  Image out = frame;
  std::unique_ptr<FilterEffects> effects = Effects(PixelFormat_BGR);
  effects->Apply(out, Matte(640, 480, 0), MBString("Vignette"));
  for (int y = 0; y < 480; y += 3)
    for (int x = 0; x < 640; x += 3) {
      const int dx = x - 320, dy = y - 240;
      if (dx * dx + dy * dy <= 239 * 239) {
        const Rgb a = At(out, x, y), b = At(before, x, y);
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
      }
    }
}

// Noise n from a generator that always answers r: every byte 128 + (r mod 17) - 8, so n = (r mod
// 17) - 8 everywhere; a channel c becomes c + ((w(c) n) >> 8) with w(c) = min(255, (256 - c)^2 /
// 256 + 1), only where the matte is under 115.
TEST_P(FilterEffectsTest, CameraNoiseFollowsTheWeightTable) {
  struct Case {
    int mRandom;
    int mValue;
    int mExpected;
  };
  const Case cases[] = {
      {16, 0, 7}, {16, 100, 103}, {16, 150, 151}, {16, 200, 200}, {16, 255, 255},  // n = +8; w: 255, 96, 44, 13, 1
      {0, 0, 0},   {0, 100, 97},   {0, 150, 148},   {0, 255, 254},                   // n = -8
      {8, 77, 77},                                                    // n = 0
  };
  for (const Case& c : cases) {
    Image frame = Filled(32, 16, PixelFormat_BGRA, {c.mValue, c.mValue, c.mValue});
    Image matte = Matte(32, 16, 114);
    for (int y = 0; y < 16; ++y) std::memset(matte.GetWritableRow(y) + 16, 115, 16);  // right half: person
    Effects(PixelFormat_BGRA, c.mRandom)->Apply(frame, matte, MBString("Camera Noise"));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        const Rgb p = At(frame, x, y);
        const int expected = x < 16 ? c.mExpected : c.mValue;
        ASSERT_EQ(p.r, expected) << c.mRandom << " " << c.mValue << " at " << x;
        ASSERT_EQ(p.g, expected);
        ASSERT_EQ(p.b, expected);
        ASSERT_EQ(frame.GetRow(y)[x * 4 + 3], 255);
      }
  }
}

TEST_P(FilterEffectsTest, CameraNoiseIsDrawnOncePerSizeAndScrollsEachFrame) {
  int calls = 0;
  std::unique_ptr<FilterEffects> effects(CreateFilterEffects(PixelFormat_BGR, [&calls] { return calls++ * 7; }));
  Image frame = Filled(64, 48, PixelFormat_BGR, {50, 50, 50});
  const Image matte = Matte(64, 48, 0);
  effects->Apply(frame, matte, MBString("Camera Noise"));
  EXPECT_EQ(calls, 16 * 12 + 1);  // the (W/4) x (H/4) noise, then the row offset
  effects->Apply(frame, matte, MBString("Camera Noise"));
  EXPECT_EQ(calls, 16 * 12 + 2);
  Image other = Filled(40, 40, PixelFormat_BGR, {50, 50, 50});
  effects->Apply(other, Matte(40, 40, 0), MBString("Camera Noise"));
  EXPECT_EQ(calls, 16 * 12 + 2 + 10 * 10 + 1);
  // Tiny frames still get noise of their own size.
  Image tiny = Filled(3, 2, PixelFormat_BGR, {0, 0, 0});
  effects->Apply(tiny, Matte(3, 2, 0), MBString("Camera Noise"));
  for (int x = 0; x < 3; ++x) EXPECT_LE(At(tiny, x, 1).r, 7);
}

// Bloom: the left half background (100, 150, 200), the right half person (10, 10, 10). At the
// first person column the radius-20 window holds 20 background columns of 41: blurred colour
// t = 20/41 of the background's and coverage a = 20/41 of 255; glow = t + ((255 - a) t >> 8).
TEST_P(FilterEffectsTest, BloomBrightensThePersonFromTheBackground) {
  Image frame = Filled(80, 30, PixelFormat_BGR, {10, 10, 10});
  Image matte = Matte(80, 30, 0);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) Put(frame, x, y, {100, 150, 200});
    std::memset(matte.GetWritableRow(y) + 40, 115, 40);
  }
  const Image before = frame;
  Effects(PixelFormat_BGR)->Apply(frame, matte, MBString("Bloom"));
  const auto glow = [](int inBackground) {
    const double t = inBackground * 20.0 / 41.0, a = 255 * 20.0 / 41.0;
    return t + (255 - a) * t / 256;
  };
  const Rgb edge = At(frame, 40, 15);
  EXPECT_NEAR(edge.r, glow(100), 2);
  EXPECT_NEAR(edge.g, glow(150), 2);
  EXPECT_NEAR(edge.b, glow(200), 2);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      const Rgb now = At(frame, x, y), was = At(before, x, y);
      if (x < 40) {
        ASSERT_TRUE(now.r == was.r && now.g == was.g && now.b == was.b) << "background at " << x;
      } else {
        ASSERT_GE(now.r, was.r);
        ASSERT_GE(now.g, was.g);
        ASSERT_GE(now.b, was.b);
      }
    }
  // Beyond the window's reach the person is untouched.
  const Rgb inner = At(frame, 70, 15);
  EXPECT_EQ(inner.r, 10);
}

// "Rose" and "Sunset" in either order: Sunset first, then Rose. Black stays black under Sunset
// (every curve starts at 0) and Rose then lifts blue to 63; Rose first would give Sunset's curves
// at blue 63 instead.
TEST_P(FilterEffectsTest, ColourLooksApplyInTheirOwnOrder) {
  for (const char* list : {"Rose, Sunset", "Sunset Rose"}) {
    Image frame = Filled(8, 4, PixelFormat_BGR, {0, 0, 0});
    Effects(PixelFormat_BGR)->Apply(frame, Matte(8, 4, 0), MBString(list));
    const Rgb p = At(frame, 3, 2);
    EXPECT_EQ(p.r, 0) << list;
    EXPECT_EQ(p.g, 0) << list;
    EXPECT_EQ(p.b, 63) << list;
  }
  // Sums of the given points: (64, 128, 192) under Gramophone and Ice Storm.
  struct Case {
    const char* mLook;
    Rgb mExpected;
  };
  for (const Case& c : {Case{"Gramophone", {0 + 139 + 1, 0 + 139 + 0, 0 + 120 + 2}},
                        Case{"Ice Storm", {64 + 0 + 84, 0 + 128 + 111, 60 + 0 + 192}}}) {
    Image frame = Filled(8, 4, PixelFormat_BGRA, {64, 128, 192});
    Effects(PixelFormat_BGRA)->Apply(frame, Matte(8, 4, 0), MBString(c.mLook));
    const Rgb p = At(frame, 1, 1);
    EXPECT_EQ(p.r, c.mExpected.r) << c.mLook;
    EXPECT_EQ(p.g, c.mExpected.g) << c.mLook;
    EXPECT_EQ(p.b, c.mExpected.b) << c.mLook;
  }
}

constexpr const char* kEverything =
    "Bloom, Blur, Grainy, Vignette 2, Camera Noise, Ice Storm, Gramophone, Bear, Sunset, Hawaii, Amethyst, Rose, "
    "Deep Blue Sea";

TEST_P(FilterEffectsTest, MattesOfAnotherSizeOrFormat) {
  Image frame = Filled(64, 48, PixelFormat_BGRA, {0, 0, 0});
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) Put(frame, x, y, {x * 4, y * 5, 128}, (x * 3 + y) & 255);
  const Image original = frame;

  // A half-size matte is resized to the frame once: the same as passing the resized matte.
  Image small = Matte(32, 24, 0);
  for (int y = 0; y < 24; ++y) std::memset(small.GetWritableRow(y) + 16, 255, 16);
  Image resized = small;
  resized.Resize(64, 48, 1);
  Image a = original, b = original;
  Effects(PixelFormat_BGRA)->Apply(a, small, MBString(kEverything));
  Effects(PixelFormat_BGRA)->Apply(b, resized, MBString(kEverything));
  EXPECT_TRUE(SamePixels(a, b));

  // A matte that is not 8-bit grey leaves out the guided effects; the rest still run.
  const Image rgbMatte = Filled(64, 48, vek::gfx::PixelFormat_RGB, {0, 0, 0});
  Image guided = original;
  Effects(PixelFormat_BGRA)->Apply(guided, rgbMatte, MBString("Bloom, Blur, Grainy, Camera Noise"));
  EXPECT_TRUE(SamePixels(guided, original));
  Image shaded = original, reference = original;
  Effects(PixelFormat_BGRA)->Apply(shaded, rgbMatte, MBString("Vignette 3 Bear"));
  Effects(PixelFormat_BGRA)->Apply(reference, Matte(64, 48, 0), MBString("Vignette 3 Bear"));
  EXPECT_TRUE(SamePixels(shaded, reference));
  EXPECT_FALSE(SamePixels(shaded, original));
  Effects(PixelFormat_BGRA)->Apply(guided, Image(), MBString(kEverything));  // no matte at all
}

Image Photo(const std::filesystem::path& inPath, int32_t inFormat) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), inFormat);
}

Image EllipseMatte(int inWidth, int inHeight) {
  Image matte = Matte(inWidth, inHeight, 0);
  const double cx = inWidth / 2.0, cy = inHeight / 2.0, rx = inWidth / 4.0, ry = inHeight * 0.4;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      // A soft edge, so that values around the threshold occur.
      const double d = std::sqrt(dx * dx + dy * dy);
      matte.GetWritableRow(y)[x] = uint8_t(d <= 0.9 ? 255 : d >= 1.1 ? 0 : (1.1 - d) / 0.2 * 255);
    }
  return matte;
}

TEST_P(FilterEffectsTest, PhotosKeepWhatEachEffectMustNotTouch) {
  for (std::string_view name : {vek::testing::data::kChelsea, vek::testing::data::kCoffee}) {
    // Under a sanitizer the smaller photo alone, in both formats, takes every pooled pass.
    if (vek::testing::kSanitized && name != vek::testing::data::kChelsea) continue;
    VEK_REQUIRE_TEST_DATA(path, name);
    for (int32_t format : {PixelFormat_BGR, PixelFormat_BGRA}) {
      Image photo = Photo(path, format);
      ASSERT_TRUE(photo.IsValid());
      const int width = int(photo.GetWidth()), height = int(photo.GetHeight());
      if (format == PixelFormat_BGRA)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) photo.GetWritableRow(y)[x * 4 + 3] = uint8_t(x ^ y);
      const Image matte = EllipseMatte(width, height);
      std::unique_ptr<FilterEffects> effects(CreateFilterEffects(format));

      Image bloom = photo;
      effects->Apply(bloom, matte, MBString("Bloom"));
      Image noise = photo;
      effects->Apply(noise, matte, MBString("Camera Noise"));
      Image all = photo;
      effects->Apply(all, matte, MBString(kEverything));
      int brightened = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const Rgb was = At(photo, x, y), b = At(bloom, x, y), n = At(noise, x, y);
          if (matte.GetRow(y)[x] < 115) {
            ASSERT_TRUE(b.r == was.r && b.g == was.g && b.b == was.b) << name << " bloom background " << x << "," << y;
          } else {
            ASSERT_TRUE(b.r >= was.r && b.g >= was.g && b.b >= was.b) << name << " bloom darkened " << x << "," << y;
            brightened += b.r > was.r || b.g > was.g || b.b > was.b;
            ASSERT_TRUE(n.r == was.r && n.g == was.g && n.b == was.b) << name << " noise on person " << x << "," << y;
          }
          if (format == PixelFormat_BGRA) {
            ASSERT_EQ(all.GetRow(y)[x * 4 + 3], uint8_t(x ^ y)) << name;
          }
        }
      EXPECT_GT(brightened, 100) << name;
    }
  }
}

// The vignette and the camera noise claim rows a few at a time: a noisy frame large enough for the
// pool and one left to the calling thread give the calling thread's bytes.
TEST_P(FilterEffectsTest, PooledVignetteAndNoiseGiveTheCallingThreadsBytes) {
  for (const auto& [width, height] : {std::pair{331, 211}, std::pair{61, 47}}) {
    for (int32_t type : {PixelFormat_BGR, PixelFormat_BGRA}) {
      Image frame(uint32_t(width), uint32_t(height), type);
      Image matte(uint32_t(width), uint32_t(height), PixelFormat_UInt8);
      uint32_t state = 9;
      for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * frame.GetBytesPerPixel(); ++i) {
          state = state * 1664525u + 1013904223u;
          frame.GetWritableRow(y)[i] = uint8_t(state >> 24);
        }
        for (int x = 0; x < width; ++x) matte.GetWritableRow(y)[x] = uint8_t(x * 255 / width);
      }
      auto run = [&] {
        Image out(frame, vek::Rect{0, 0, width, height}, true);
        Effects(type)->Apply(out, matte, MBString("Vignette 2, Camera Noise"));
        return out;
      };
      const Image alone = vek::testing::OnCallingThreadOnly(run);
      const Image pooled = run();
      for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(pooled.GetRow(y), alone.GetRow(y), size_t(width) * size_t(frame.GetBytesPerPixel())), 0)
            << width << "x" << height << " type " << type << " row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, FilterEffectsTest, ::testing::Values(1, 2, 8));

}  // namespace
