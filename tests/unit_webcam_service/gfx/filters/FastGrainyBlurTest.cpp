#include "unit_webcam_service/gfx/filters/FastGrainyBlur.h"

#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vek::gfx {
namespace {

using filtertest::Bytes;
using filtertest::DecodeRGB;
using filtertest::PhotoAs;
using filtertest::SameImage;

class FastGrainyBlurTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

int ChannelsOf(int32_t inFormat) {
  switch (inFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return 4;
    case PixelFormat_RGB:
    case PixelFormat_BGR:
      return 3;
    default:
      return 1;
  }
}

// The grain as the rules draw it: per pixel, row by row, four picks of (x, y), each coordinate the
// generator's next value mod 2r + 1 around the pixel, clamped into the image. The same generator
// keeps running from table to table.
struct ReferenceGrain {
  std::minstd_rand random;
  std::vector<std::array<int64_t, 4>> picks;  // as source pixel indices (y * width + x)

  void Draw(int inWidth, int inHeight, uint32_t inRadius) {
    picks.assign(size_t(inWidth) * inHeight, {});
    const uint64_t n = 2 * uint64_t(inRadius) + 1;
    for (int y = 0; y < inHeight; ++y) {
      for (int x = 0; x < inWidth; ++x) {
        for (int k = 0; k < 4; ++k) {
          const int64_t cx = std::clamp<int64_t>(int64_t(random() % n) + x - int64_t(inRadius), 0, inWidth - 1);
          const int64_t cy = std::clamp<int64_t>(int64_t(random() % n) + y - int64_t(inRadius), 0, inHeight - 1);
          picks[size_t(y) * inWidth + x][k] = cy * inWidth + cx;
        }
      }
    }
  }

  // Unmasked pixels: (2 p0 + p2 + p3) >> 2 per channel; masked ones copied.
  Image Apply(const Image& inSource, const Image& inMask) const {
    const int w = int(inSource.GetWidth()), h = int(inSource.GetHeight());
    const int channels = ChannelsOf(inSource.GetFormat());
    const bool wide = inSource.GetFormat() == PixelFormat_Int32;
    auto get = [&](int64_t inPixel, int c) -> int64_t {
      const uint8_t* row = inSource.GetRow(int(inPixel / w));
      const int64_t x = inPixel % w;
      if (wide) {
        int32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
      }
      return row[x * channels + c];
    };
    Image out(uint32_t(w), uint32_t(h), inSource.GetFormat());
    for (int y = 0; y < h; ++y) {
      uint8_t* outRow = out.GetWritableRow(y);  // once a row: it takes the image's lock
      for (int x = 0; x < w; ++x) {
        const auto& p = picks[size_t(y) * w + x];
        const bool masked = inMask.GetRow(y)[x] >= 128;
        for (int c = 0; c < channels; ++c) {
          const int64_t self = int64_t(y) * w + x;
          const int64_t v = masked ? get(self, c) : (2 * get(p[0], c) + get(p[2], c) + get(p[3], c)) >> 2;
          if (wide) {
            const int32_t v32 = int32_t(v);
            std::memcpy(outRow + 4 * x, &v32, 4);
          } else {
            outRow[x * channels + c] = uint8_t(v);
          }
        }
      }
    }
    return out;
  }
};

// A mask with a set disc, an unset rest and values on both sides of 128.
Image DiscMask(int inWidth, int inHeight) {
  Image mask(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = mask.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const int dx = x - inWidth / 2, dy = y - inHeight / 2;
      const int d2 = dx * dx + dy * dy, r = std::min(inWidth, inHeight) / 3;
      row[x] = d2 < r * r ? 255 : d2 < (r + 3) * (r + 3) ? uint8_t(127 + (x & 1)) : 0;
    }
  }
  return mask;
}

// The grain on the pool and on the calling thread alone, on 1, 2 and 8 workers: each worker count
// is its own test, and so its own process under CTest. The first two photos are above the pool's
// inline threshold, with odd sizes, so row claims end in a short one.
class PooledGrainyBlur : public vek::testing::WorkerCountTest {};

TEST_P(PooledGrainyBlur, EqualsTheDrawnGrainOnPhotos) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(cameraPath, vek::testing::data::kCamera);
  const struct {
    std::filesystem::path path;
    int32_t format;
    int width, height;
  } cases[] = {{astronautPath, PixelFormat_RGB, 331, 211}, {coffeePath, PixelFormat_BGRA, 257, 259},
               {cameraPath, PixelFormat_UInt8, 512, 99}, {cameraPath, PixelFormat_Int32, 120, 80},
               {astronautPath, PixelFormat_RGBA, 64, 64}};
  for (const auto& c : cases) {
    const Image photo = DecodeRGB(c.path);  // decoded once: decoding is dear under a sanitizer
    const Image source = PhotoAs(photo, c.format, c.width, c.height);
    const Image mask = DiscMask(c.width, c.height);
    std::unique_ptr<FastGrainyBlur> blur = FastGrainyBlur::Create();
    ReferenceGrain grain;
    // Radius 2, again radius 2 (the same grain), then radius 5 (a new table from the same generator).
    for (uint32_t radius : {2u, 2u, 5u}) {
      const std::string what = std::to_string(c.format) + " radius " + std::to_string(radius);
      if (grain.picks.empty() || radius == 5u) grain.Draw(c.width, c.height, radius);
      Image out;
      ASSERT_TRUE(blur->Apply(source, mask, radius, out)) << what;
      EXPECT_TRUE(SameImage(out, grain.Apply(source, mask))) << what;
    }
    // The same grain with the pool held (one routine), and in place.
    Image alone;
    {
      const vek::testing::HeldPool held;
      ASSERT_EQ(held.Workers(), GetParam() >= 2 ? int(GetParam()) : 0);
      ASSERT_TRUE(blur->Apply(source, mask, 5, alone));
    }
    EXPECT_TRUE(SameImage(alone, grain.Apply(source, mask)));
    Image inPlace = source;
    ASSERT_TRUE(blur->Apply(inPlace, mask, 5, inPlace));
    EXPECT_TRUE(SameImage(inPlace, alone));
    EXPECT_TRUE(SameImage(source, PhotoAs(photo, c.format, c.width, c.height)));  // the sharer kept its pixels
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, PooledGrainyBlur, ::testing::Values(1u, 2u, 8u));

TEST_F(FastGrainyBlurTest, RadiusZeroFullMaskAndUniformImages) {
  Image source(37, 23, PixelFormat_BGR);
  for (int y = 0; y < 23; ++y) {
    for (int i = 0; i < 37 * 3; ++i) source.GetWritableRow(y)[i] = uint8_t(i * 7 + y * 31);
  }
  Image zeros(37, 23, PixelFormat_UInt8), full(37, 23, PixelFormat_UInt8);
  zeros.Clear();
  std::memset(full.GetWritablePixels(), 255, 37 * 23);
  std::unique_ptr<FastGrainyBlur> blur = FastGrainyBlur::Create();
  Image out;
  ASSERT_TRUE(blur->Apply(source, zeros, 0, out));  // every pick is the pixel itself
  EXPECT_TRUE(SameImage(out, source));
  ASSERT_TRUE(blur->Apply(source, full, 9, out));  // everything masked: a copy
  EXPECT_TRUE(SameImage(out, source));
  Image flat(37, 23, PixelFormat_BGR);
  std::memset(flat.GetWritablePixels(), 93, 37 * 23 * 3);
  ASSERT_TRUE(blur->Apply(flat, zeros, 30, out));  // picks clamped at every border
  EXPECT_EQ(Bytes(out), std::vector<uint8_t>(37 * 23 * 3, 93));
}

TEST_F(FastGrainyBlurTest, PaddedWideAndSwitchedSources) {
  // A view with the parent's longer rows blurs like its compact copy (the picks are whole pixels).
  Image parent(90, 40, PixelFormat_BGRA);
  for (int y = 0; y < 40; ++y) {
    for (int i = 0; i < 360; ++i) parent.GetWritableRow(y)[i] = uint8_t(i * 3 + y * 11);
  }
  const Image view(parent, Rect{5, 3, 65, 33});
  const Image compact(parent, Rect{5, 3, 65, 33}, true);
  const Image mask = DiscMask(60, 30);
  Image fromView, fromCompact;
  ASSERT_TRUE(FastGrainyBlur::Create()->Apply(view, mask, 3, fromView));
  ASSERT_TRUE(FastGrainyBlur::Create()->Apply(compact, mask, 3, fromCompact));
  EXPECT_TRUE(SameImage(fromView, fromCompact));

  // Wider than 16-bit offsets reach at this radius (width x (radius + 1) > 32768).
  Image wide(12000, 3, PixelFormat_UInt8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 12000; ++x) wide.GetWritableRow(y)[x] = uint8_t(x * 13 + y * 101);
  }
  Image open(12000, 3, PixelFormat_UInt8);
  open.Clear();
  ReferenceGrain grain;
  grain.Draw(12000, 3, 2);
  Image out;
  std::unique_ptr<FastGrainyBlur> blur = FastGrainyBlur::Create();
  ASSERT_TRUE(blur->Apply(wide, open, 2, out));
  EXPECT_TRUE(SameImage(out, grain.Apply(wide, open)));

  // The same object meets another pixel size: a new worker with a fresh grain.
  Image colour(40, 20, PixelFormat_RGB);
  for (int y = 0; y < 20; ++y) {
    for (int i = 0; i < 120; ++i) colour.GetWritableRow(y)[i] = uint8_t(i * 5 + y * 17);
  }
  Image colourMask(40, 20, PixelFormat_UInt8);
  colourMask.Clear();
  ReferenceGrain fresh;
  fresh.Draw(40, 20, 2);
  ASSERT_TRUE(blur->Apply(colour, colourMask, 2, out));
  EXPECT_TRUE(SameImage(out, fresh.Apply(colour, colourMask)));
}

TEST_F(FastGrainyBlurTest, RefusalsLeaveTheDestination) {
  Image source(20, 10, PixelFormat_RGB);
  source.Clear();
  Image dest(5, 5, PixelFormat_RGB);
  std::memset(dest.GetWritablePixels(), 9, 75);
  const std::vector<uint8_t> before = Bytes(dest);
  std::unique_ptr<FastGrainyBlur> blur = FastGrainyBlur::Create();
  Image smaller(19, 10, PixelFormat_UInt8), alpha(20, 10, PixelFormat_Alpha8), good(20, 10, PixelFormat_UInt8);
  EXPECT_FALSE(blur->Apply(source, smaller, 2, dest));
  EXPECT_FALSE(blur->Apply(source, alpha, 2, dest));
  EXPECT_FALSE(blur->Apply(source, Image(), 2, dest));
  EXPECT_FALSE(blur->Apply(Image(20, 10, PixelFormat_RGB565), good, 2, dest));
  EXPECT_FALSE(blur->Apply(Image(20, 10, PixelFormat_Float32), good, 2, dest));
  EXPECT_EQ(Bytes(dest), before);
}

}  // namespace
}  // namespace vek::gfx
