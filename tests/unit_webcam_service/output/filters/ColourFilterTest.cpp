#include "unit_webcam_service/output/filters/ColourFilter.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace vek::gfx;

namespace {

Image RandomImage(int inWidth, int inHeight, int32_t inFormat, unsigned inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int i = 0; i < inWidth * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(random());
  }
  return image;
}

Image Copy(const Image& inImage) { return Image(inImage, vek::Rect{0, 0, int(inImage.GetWidth()), int(inImage.GetHeight())}, true); }

bool SamePixels(const Image& inA, const Image& inB) {
  const size_t bytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), bytes) != 0) return false;
  return true;
}

// Entry v of sub-table k holds (r, g, b) contributions.
template <class P>
void SetEntry(ColourFilter<P>& ioFilter, int inTable, int inValue, int inRed, int inGreen, int inBlue) {
  uint8_t* entry = ioFilter.GetTable() + inTable * 768 + inValue * 3;
  entry[0] = uint8_t(inRed), entry[1] = uint8_t(inGreen), entry[2] = uint8_t(inBlue);
}

template <class P>
void FillIdentity(ColourFilter<P>& ioFilter) {
  for (int v = 0; v < 256; ++v) {
    SetEntry(ioFilter, 0, v, v, 0, 0);
    SetEntry(ioFilter, 1, v, 0, v, 0);
    SetEntry(ioFilter, 2, v, 0, 0, v);
  }
}

// A mixing table with large entries, so sums often pass 255.
template <class P>
void FillMixing(ColourFilter<P>& ioFilter) {
  for (int v = 0; v < 256; ++v) {
    SetEntry(ioFilter, 0, v, v * 3 / 4, v / 3, 10);
    SetEntry(ioFilter, 1, v, v / 2, 255 - v, v / 5);
    SetEntry(ioFilter, 2, v, 20, v / 4, v);
  }
}

// The mix as stated, bytes B, G, R in memory.
Image ReferenceMix(const Image& inImage, const uint8_t* inTable) {
  Image out = Copy(inImage);
  const int bytes = inImage.GetBytesPerPixel();
  for (int y = 0; y < int(out.GetHeight()); ++y)
    for (int x = 0; x < int(out.GetWidth()); ++x) {
      uint8_t* p = out.GetWritableRow(y) + bytes * x;
      const int r = p[2], g = p[1], b = p[0];
      int sum[3];
      for (int c = 0; c < 3; ++c)
        sum[c] = std::min(255, inTable[r * 3 + c] + inTable[768 + g * 3 + c] + inTable[1536 + b * 3 + c]);
      p[2] = uint8_t(sum[0]), p[1] = uint8_t(sum[1]), p[0] = uint8_t(sum[2]);
    }
  return out;
}

template <class P>
bool MixesAsStated(ColourFilter<P>& ioFilter, Image inImage) {
  const Image expected = ReferenceMix(inImage, ioFilter.GetTable());
  ioFilter.Apply(inImage);
  return SamePixels(inImage, expected);
}

template <class P>
bool IdentityKeepsPixels(int32_t inFormat) {
  ColourFilter<P> filter;
  FillIdentity(filter);
  Image image = RandomImage(31, 9, inFormat, unsigned(inFormat));
  const Image before = Copy(image);
  filter.Apply(image);
  return SamePixels(image, before);
}

}  // namespace

TEST(ColourFilter, IdentityTablesChangeNothing) {
  EXPECT_TRUE(IdentityKeepsPixels<vekBGRA>(PixelFormat_BGRA));
  EXPECT_TRUE(IdentityKeepsPixels<vekBGR>(PixelFormat_BGR));
}

TEST(ColourFilter, SumsAboveFullAreCutAndAlphaIsKept) {
  ColourFilter<vekBGRA> filter;
  FillIdentity(filter);
  // Green also feeds red: red becomes R + G, cut to 255.
  for (int v = 0; v < 256; ++v) SetEntry(filter, 1, v, v, v, 0);
  Image image(2, 1, PixelFormat_BGRA);
  const uint8_t pixels[8] = {10, 100, 200, 77, 30, 20, 40, 0};  // B, G, R, A
  std::memcpy(image.GetWritablePixels(), pixels, 8);
  filter.Apply(image);
  const uint8_t* p = image.GetPixels();
  EXPECT_EQ(p[2], 255);  // 200 + 100
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[3], 77);
  EXPECT_EQ(p[6], 60);  // 40 + 20
  EXPECT_EQ(p[7], 0);
}

TEST(ColourFilter, InvalidImageIsLeftAlone) {
  ColourFilter<vekBGR> filter;
  Image empty;
  filter.Apply(empty);
  EXPECT_FALSE(empty.IsValid());
}

class ColourFilterWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(ColourFilterWorkers, SamePixelsForAnyWorkerCount) {
  vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, GetParam());
  ASSERT_EQ(vek::WorkerPool::GetWorkerCount(), int(GetParam()));
  ColourFilter<vekBGRA> withAlpha;
  FillMixing(withAlpha);
  ColourFilter<vekBGR> plain;
  FillMixing(plain);
  // The larger image takes the pool, the smaller is left to the calling thread.
  for (const auto& [width, height] : {std::pair{331, 211}, std::pair{40, 3}}) {
    EXPECT_TRUE(MixesAsStated(withAlpha, RandomImage(width, height, PixelFormat_BGRA, 11))) << width << "x" << height;
    EXPECT_TRUE(MixesAsStated(plain, RandomImage(width, height, PixelFormat_BGR, 12))) << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, ColourFilterWorkers, ::testing::Values(1u, 2u, 8u));
