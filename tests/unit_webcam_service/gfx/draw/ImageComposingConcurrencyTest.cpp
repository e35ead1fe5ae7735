// The compositing, cross-fade and upscaler jobs on a pool of workers give the same bytes as on the
// calling thread alone (which is what holding the pool forces).
#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"
#include "unit_webcam_service/gfx/draw/ImageComposing.h"

#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace vek::gfx {
namespace {

Image Noise(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, unsigned inSeed) {
  Image image(inWidth, inHeight, inFormat);
  std::mt19937 random(inSeed);
  const size_t bytes = size_t(inWidth) * image.GetBytesPerPixel();
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(random());
  }
  return image;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return false;
  const size_t bytes = size_t(inA.GetWidth()) * inA.GetBytesPerPixel();
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), bytes) != 0) return false;
  return true;
}

class PooledJobs : public vek::testing::WorkerCountTest {
protected:
  // Runs inWork once on this thread alone and once on the pool; both outputs must agree.
  static void ExpectSameBothWays(const std::function<Image()>& inWork) {
    Image alone;
    {
      const vek::testing::HeldPool held;
      ASSERT_EQ(held.Workers(), GetParam() >= 2 ? int(GetParam()) : 0);
      alone = inWork();
    }
    const Image pooled = inWork();
    EXPECT_TRUE(SamePixels(alone, pooled));
  }
};

// Bands of destination rows each scale their own source rows: tall, flat (bands of two or three
// rows), and odd sizes in every format, all large enough to go to the pool.
TEST_P(PooledJobs, GeneralUpscalerBandsMatchOneThread) {
  struct Case {
    uint32_t mSrcWidth, mSrcHeight;
    int32_t mSrcFormat;
    uint32_t mDstWidth, mDstHeight;
    int32_t mDstFormat;
  };
  const Case cases[] = {
      {97, 61, PixelFormat_RGBA, 301, 257, PixelFormat_RGBA},
      {101, 59, PixelFormat_BGR, 333, 211, PixelFormat_BGR},
      {120, 70, PixelFormat_YUV, 400, 210, PixelFormat_YUY2},
      {700, 13, PixelFormat_BGRA, 2000, 40, PixelFormat_BGRA},
      {40, 300, PixelFormat_RGBA, 100, 1000, PixelFormat_RGBA},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mSrcWidth << "x" << c.mSrcHeight << " -> " << c.mDstWidth << "x"
                                    << c.mDstHeight);
    const Image src = Noise(c.mSrcWidth, c.mSrcHeight, c.mSrcFormat, seed++);
    ExpectSameBothWays([&] {
      Image dst(c.mDstWidth, c.mDstHeight, c.mDstFormat);
      EXPECT_TRUE(BilinearUpscale(src, dst));
      return dst;
    });
  }
}

// Odd sources whose doubling is above the pool's inline threshold: source rows are claimed a few
// at a time, the last claim short, and the first and last claims also write the edge rows.
TEST_P(PooledJobs, ExactUpscalers) {
  for (const int32_t format : {PixelFormat_BGR, PixelFormat_RGBA}) {
    const Image src = Noise(151, 113, format, 3);
    for (uint32_t factor : {2u, 4u})
      ExpectSameBothWays([&] {
        Image dst(151 * factor, 113 * factor, format);
        EXPECT_TRUE(BilinearUpscale(src, dst));
        return dst;
      });
  }
}

// Odd sizes above the pool's inline threshold, so rows are claimed in bands with a short last one;
// the three-byte compose also takes the vector row.
TEST_P(PooledJobs, ComposeBlendAndUpscaleCompose) {
  for (const int32_t format : {PixelFormat_RGBA, PixelFormat_BGR}) {
    SCOPED_TRACE(format);
    const Image fg = Noise(301, 227, format, 4);
    const Image bg = Noise(333, 229, format, 5);
    const Image matte = Noise(301, 227, PixelFormat_UInt8, 6);
    ExpectSameBothWays([&] {
      Image dst(333, 229, format);
      EXPECT_TRUE(ComposeImages(fg, bg, matte, false, dst, 0.2));
      return dst;
    });
    ExpectSameBothWays([&] {
      Image dst(333, 229, format);
      BlendImages(bg, Noise(333, 229, format, 7), 0.37, dst);
      return dst;
    });
  }
  // Large enough for the pool: smaller jobs run on the calling thread either way.
  const Image bigFg = Noise(400, 300, PixelFormat_RGBA, 9), bigMatte = Noise(400, 300, PixelFormat_UInt8, 10);
  const Image small = Noise(130, 95, PixelFormat_RGBA, 8);
  ExpectSameBothWays([&] {
    Image dst(400, 300, PixelFormat_RGBA);
    EXPECT_TRUE(BilinearUpscaleAndCompose(bigFg, small, bigMatte, true, dst, -0.1));
    return dst;
  });
}

INSTANTIATE_TEST_SUITE_P(Workers, PooledJobs, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
