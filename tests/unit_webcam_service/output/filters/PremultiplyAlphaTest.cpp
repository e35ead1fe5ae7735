#include "unit_webcam_service/output/filters/PremultiplyAlphaImpl.h"
#include "unit_webcam_service/output/filters/PremultiplyAlphaKernels.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace vek::gfx;

namespace {

using Pixel = std::array<int, 4>;

Image OnePixel(int32_t inFormat, const Pixel& inPixel) {
  Image image(1, 1, inFormat);
  uint8_t* p = image.GetWritablePixels();
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(inPixel[size_t(i)]);
  return image;
}

Pixel Read(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + 4 * inX;
  return {p[0], p[1], p[2], p[3]};
}

Image RandomImage(int inWidth, int inHeight, int32_t inFormat, unsigned inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  const int bytes = inWidth * image.GetBytesPerPixel();
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int i = 0; i < bytes; ++i) row[i] = uint8_t(random());
    // Plenty of the alpha values that take their own branches.
    if (image.GetBytesPerPixel() == 4)
      for (int x = 0; x < inWidth; x += 5) row[4 * x + 3] = (x / 5) % 3 == 0 ? 0 : (x / 5) % 3 == 1 ? 255 : 128;
  }
  return image;
}

// The rules of the four modes, written pixel by pixel as plainly as they are stated.
void ReferencePixel(uint8_t* p, int inMode, int inX, int inY, int inWidth, int inHeight) {
  const int a = p[3];
  auto scale = [&](int w) {
    for (int i = 0; i < 3; ++i) p[i] = uint8_t((w * p[i]) >> 8);
  };
  switch (inMode) {
    case 0:
      if (a == 0) {
        std::memset(p, 0, 4);
      } else if (a != 255) {
        scale(a + (a >> 7));
      }
      break;
    case 1: {
      const int w = (a * 160) / 255 + 95;
      if (w < 255) scale(w);
      break;
    }
    case 2: {
      if (a == 255) break;
      const int v = (a * 208) / 255 + 47;
      const int grey = ((p[0] + p[1] + p[2] - 384) * v + 98304) / 768;
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(a == 0 ? grey : (p[i] * a + grey * (256 - a)) >> 8);
      break;
    }
    case 3: {
      if (a == 255) break;
      const float s = float(std::min(inWidth, inHeight)) * 0.0625f;
      const int px = int(float(inX) / s) & 1, py = int(float(inY) / s) & 1;
      scale(px == py ? (a * 160) / 255 + 95 : (a * 152) / 255 + 103);
      break;
    }
  }
}

Image Reference(const Image& inImage, int inMode) {
  Image out(inImage, vek::Rect{0, 0, int(inImage.GetWidth()), int(inImage.GetHeight())}, true);
  for (int y = 0; y < int(out.GetHeight()); ++y) {
    uint8_t* row = out.GetWritableRow(y);  // once a row: it takes the image's lock
    for (int x = 0; x < int(out.GetWidth()); ++x)
      ReferencePixel(row + 4 * x, inMode, x, y, int(out.GetWidth()), int(out.GetHeight()));
  }
  return out;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return false;
  const size_t bytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), bytes) != 0) return false;
  return true;
}

}  // namespace

TEST(PremultiplyAlpha, PremultipliesByAlpha) {
  struct Case {
    Pixel in, out;
  };
  const Case cases[] = {
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      {{200, 100, 50, 128}, {100, 50, 25, 128}},
      {{200, 100, 50, 255}, {200, 100, 50, 255}},
      {{255, 255, 255, 1}, {0, 0, 0, 1}},
      {{255, 128, 64, 254}, {254, 127, 63, 254}},  // w = 254 + 1
  };
  for (const int32_t format : {PixelFormat_RGBA, PixelFormat_BGRA})
    for (const Case& c : cases) {
      Image image = OnePixel(format, c.in);
      PremultiplyAlpha(image, 0);
      EXPECT_EQ(Read(image, 0, 0), c.out) << c.in[0] << "," << c.in[3] << " format " << format;
    }
}

// The vector twin and the plain row give the same bytes on rows of every width up to 300, the odd
// ones whose tails the plain row finishes; neither writes past the row's end (guard bytes follow it).
TEST(PremultiplyAlpha, VectorTwinMatchesThePlainRow) {
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  constexpr size_t kGuard = 64;
  for (int width = 1; width <= 300; ++width) {
    const Image source = RandomImage(width, 1, PixelFormat_BGRA, unsigned(width));
    std::vector<uint8_t> plain(source.GetRow(0), source.GetRow(0) + 4 * width);
    plain.resize(plain.size() + kGuard, 0xA5);
    std::vector<uint8_t> twin = plain;
    PremultiplyRowPlain(plain.data(), 0, width);
    const int32_t done = PremultiplyRowAVX2(twin.data(), width);
    EXPECT_EQ(done, width / 8 * 8) << width;
    PremultiplyRowPlain(twin.data(), done, width);
    EXPECT_EQ(twin, plain) << width;
    for (size_t i = 4 * size_t(width); i < twin.size(); ++i) ASSERT_EQ(twin[i], 0xA5) << width;
  }
}

TEST(PremultiplyAlpha, DarkensAndGreysWhereTransparent) {
  struct Case {
    int mode;
    Pixel in, out;
  };
  const Case cases[] = {
      // Mode 1: alpha 0 scales by 95/256, alpha 255 changes nothing, alpha 128 by 80 + 95 = 175.
      {1, {200, 100, 50, 0}, {74, 37, 18, 0}},
      {1, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {1, {200, 100, 50, 128}, {136, 68, 34, 128}},
      // Mode 2: alpha 0 gives the grey level (66 x 47 + 98304) / 768 = 132 in all three bytes;
      // alpha 128 mixes with grey (66 x 151 + 98304) / 768 = 140.
      {2, {100, 150, 200, 0}, {132, 132, 132, 0}},
      {2, {100, 150, 200, 128}, {120, 145, 170, 128}},
      {2, {100, 150, 200, 255}, {100, 150, 200, 255}},
      {2, {0, 0, 0, 0}, {104, 104, 104, 0}},  // (-384 x 47 + 98304) / 768
  };
  for (const Case& c : cases) {
    Image image = OnePixel(PixelFormat_BGRA, c.in);
    PremultiplyAlpha(image, c.mode);
    EXPECT_EQ(Read(image, 0, 0), c.out) << "mode " << c.mode << " pixel " << c.in[0] << "," << c.in[3];
  }
}

TEST(PremultiplyAlpha, CheckerboardCellsOf64By32AreTwoPixels) {
  Image image(64, 32, PixelFormat_RGBA);
  for (int y = 0; y < 32; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < 64; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 200, row[4 * x + 3] = 0;
  }
  PremultiplyAlpha(image, 3);
  // Same parity: 200 x 95 >> 8 = 74; differing: 200 x 103 >> 8 = 80.
  const struct {
    int x, y, value;
  } probes[] = {{0, 0, 74}, {1, 1, 74}, {2, 0, 80}, {0, 2, 80}, {2, 2, 74}, {3, 3, 74}, {63, 0, 80}, {63, 31, 74}};
  for (const auto& probe : probes) EXPECT_EQ(Read(image, probe.x, probe.y)[0], probe.value) << probe.x << "," << probe.y;
}

TEST(PremultiplyAlpha, OtherFormatsAndModesChangeNothing) {
  for (const int32_t format : {PixelFormat_BGR, PixelFormat_UInt8, PixelFormat_RGB}) {
    Image image = RandomImage(7, 3, format, 5);
    const Image before(image, vek::Rect{0, 0, 7, 3}, true);
    for (int mode = 0; mode < 4; ++mode) PremultiplyAlpha(image, mode);
    EXPECT_TRUE(SamePixels(image, before)) << "format " << format;
  }
  Image rgba = RandomImage(7, 3, PixelFormat_RGBA, 6);
  const Image before(rgba, vek::Rect{0, 0, 7, 3}, true);
  for (const int mode : {7, -1, 4}) PremultiplyAlpha(rgba, mode);
  EXPECT_TRUE(SamePixels(rgba, before));
  Image empty;
  PremultiplyAlpha(empty, 0);
  EXPECT_FALSE(empty.IsValid());
}

TEST(PremultiplyAlpha, WritesOnlyItsOwnCopyOfSharedPixels) {
  Image image = RandomImage(9, 4, PixelFormat_BGRA, 7);
  const Image holder = image;
  const Image before(image, vek::Rect{0, 0, 9, 4}, true);
  PremultiplyAlpha(image, 0);
  EXPECT_TRUE(SamePixels(holder, before));
  EXPECT_TRUE(SamePixels(image, Reference(before, 0)));
}

// Every mode gives the plainly computed pixels whatever the number of workers (each test is its
// own process, so each makes its own pool). 331 x 211 takes the pool for the shading modes and
// 2049 x 1031 for the premultiplication, whose rows only stream memory; the small image, with
// fewer rows than workers, is left to the calling thread.
class PremultiplyAlphaWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(PremultiplyAlphaWorkers, SamePixelsForAnyWorkerCount) {
  vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, GetParam());
  ASSERT_EQ(vek::WorkerPool::GetWorkerCount(), int(GetParam()));
  struct Case {
    int mWidth, mHeight, mFirstMode, mLastMode;
  };
  for (const Case& c : {Case{331, 211, 1, 3}, Case{2049, 1031, 0, 0}, Case{33, 5, 0, 3}})
    for (int mode = c.mFirstMode; mode <= c.mLastMode; ++mode) {
      const int width = c.mWidth, height = c.mHeight;
      Image image = RandomImage(width, height, PixelFormat_BGRA, unsigned(100 + mode));
      const Image expected = Reference(image, mode);
      PremultiplyAlpha(image, mode);
      EXPECT_TRUE(SamePixels(image, expected)) << "mode " << mode << " size " << width << "x" << height;
    }
}

INSTANTIATE_TEST_SUITE_P(Pools, PremultiplyAlphaWorkers, ::testing::Values(1u, 2u, 8u));
