// The region copy of YUV images: YUV-to-YUV between every pair of layouts against a model of the
// copy written from the sample positions (luma of the visited pixel, each chroma sample from the
// last pixel written into it, odd last rows repeating the row above), RGB sources through packed
// YUV, block copies only of identical whole images, odd sizes, larger destinations, failures, and
// the conversions of the drawing library that take these roads.
#include "unit_webcam_service/gfx/image/Image.h"
#include "tests/unit_webcam_service/gfx/colour/YUVTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes DataOf(const Image& img) {
  const uint8_t* p = img.GetPixels();
  return Bytes(p, p + GetImageDataSize(img.GetFormat(), uint32_t(img.GetStride()), img.GetHeight()));
}

Image Filled(uint32_t w, uint32_t h, int format, uint8_t value) {
  Image img(w, h, format);
  std::memset(img.GetWritablePixels(), value, DataOf(img).size());
  return img;
}

const Layout& LayoutOf(int format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return l;
  return kLayouts[0];
}

// The destination's bytes after copying the region (x0, y0) .. (x1, y1) of s with step into the
// destination image d (whose current bytes are the starting point).
Bytes ExpectedCopy(const Samples& s, const Image& d, int x0, int y0, int x1, int y1, int step) {
  Bytes out = DataOf(d);
  const int format = d.GetFormat(), S = d.GetStride(), W = int(d.GetWidth()), H = int(d.GetHeight());
  const Layout& l = LayoutOf(format);
  x1 &= ~1, y1 &= ~1;
  // Every pixel before the (even) ends.
  const int columns = std::min(W, std::max(x1 - x0 + step - 1, 0) / step);
  const int rows = std::min(H, std::max(y1 - y0 + step - 1, 0) / step);
  const int walked = rows == 1 ? 1 : rows & ~1;
  for (int i = 0; i < walked; ++i)
    for (int j = 0; j < columns; ++j) {
      const int x = x0 + j * step, y = y0 + i * step;
      const SampleOffsets o = OffsetsOf(format, S, H, j, i);
      out[o.y] = s.Y(x, y);
      // No chroma sample inside the storage for these.
      const bool lastOddColumn = l.chromaColumnShift == 1 && j == W - 1 && (W & 1);
      const bool singleRow = l.chromaRowShift == 1 && H == 1;
      if (lastOddColumn || singleRow) continue;
      out[o.u] = s.U(x, y), out[o.v] = s.V(x, y);
    }
  if (rows > walked) {
    const int last = rows - 1, bpp = GetBytesPerPixel(format);
    std::memcpy(out.data() + size_t(last) * S, out.data() + size_t(last - 1) * S, size_t(columns * bpp));
    const bool packed422 = format == PixelFormat_YUY2 || format == PixelFormat_YVYU || format == PixelFormat_UYVY;
    if (packed422 && (columns & 1) && columns != W) {
      const SampleOffsets a = OffsetsOf(format, S, H, columns - 1, last - 1), b = OffsetsOf(format, S, H, columns - 1, last);
      out[b.u] = out[a.u], out[b.v] = out[a.v];
    }
  }
  return out;
}

// Packed-YUV samples of a BGRA image, as a 4:4:4 sample set.
Samples PackedSamplesOf(const Image& bgra) {
  const int w = int(bgra.GetWidth()), h = int(bgra.GetHeight());
  Samples s{w, h, LayoutOf(PixelFormat_YUV), {}, {}, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = bgra.GetRow(y) + 4 * x;
      const YUV e = ToYUV(p[2], p[1], p[0]);
      s.y.push_back(uint8_t(e.y)), s.u.push_back(uint8_t(e.u)), s.v.push_back(uint8_t(e.v));
    }
  return s;
}

Image RandomBGRA(uint32_t w, uint32_t h, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  Image img(w, h, PixelFormat_BGRA);
  uint8_t* p = img.GetWritablePixels();
  for (size_t i = 0; i < size_t(w) * h * 4; ++i) p[i] = uint8_t(byte(rng));
  return img;
}

// ---- YUV to YUV -------------------------------------------------------------------------------

struct Geometry {
  const char* name;
  int w, h;          // source (4:2:2 and 4:2:0 sources round odd sizes up to even)
  int x, y, step;
  int dw, dh;        // destination
};

const std::vector<Geometry> kGeometries = {
    {"same size", 16, 8, 0, 0, 1, 16, 8},
    {"step 2 from an offset", 20, 12, 2, 2, 2, 8, 4},
    {"odd source, odd start, step 3", 19, 13, 1, 3, 3, 6, 4},
    {"destination larger than the region", 10, 6, 0, 0, 1, 14, 9},
    {"odd destination sizes", 12, 10, 3, 1, 1, 5, 3},
    {"region narrower than the destination, odd rows", 8, 6, 3, 1, 1, 6, 3},
    {"destination one row high", 8, 6, 2, 1, 2, 3, 1},
    {"long rows from an odd column, odd width", 70, 4, 3, 1, 1, 61, 3},
    {"long rows, the whole frame", 70, 6, 0, 0, 1, 70, 6},
};

TEST(YUVRegionCopy, EveryLayoutIntoEveryLayoutFollowsTheSampleModel) {
  std::mt19937 rng(5);
  for (const Geometry& g : kGeometries)
    for (const Layout& from : kLayouts)
      for (const Layout& to : kLayouts) {
        SCOPED_TRACE(testing::Message() << g.name << ": " << GetPixelFormatInfo(from.format).name << " -> "
                                        << GetPixelFormatInfo(to.format).name);
        const int w = g.w + (g.w & from.chromaColumnShift), h = g.h + (g.h & from.chromaRowShift);
        const Samples s = MakeSamples(from, w, h, rng);
        const Image src = MakeImage(s);
        Image dst = Filled(uint32_t(g.dw), uint32_t(g.dh), to.format, 0xCD);
        // The region CopyRegionYUV derives: as far as the destination reaches, within the source.
        int x1 = g.x + g.step * g.dw, y1 = g.y + g.step * g.dh;
        if (x1 > w) x1 = g.x + g.step * ((w - g.x) / g.step);
        if (y1 > h) y1 = g.y + g.step * ((h - g.y) / g.step);
        const Bytes expected = ExpectedCopy(s, dst, g.x, g.y, x1, y1, g.step);
        ASSERT_TRUE(src.CopyRegionYUV(dst, g.x, g.y, g.step));
        ASSERT_EQ(DataOf(dst), expected);
      }
}

TEST(YUVRegionCopy, ChromaOfTheRightPixelAtStepTwo) {
  // Each output pair of a 4:2:2 copy at step 2 holds the chroma of source pixel 4k + 2.
  std::mt19937 rng(9);
  const Samples s = MakeSamples(LayoutOf(PixelFormat_YUY2), 1280, 720, rng);
  const Image src = MakeImage(s);
  Image dst(640, 360, PixelFormat_YUY2);
  ASSERT_TRUE(src.CopyRegionYUV(dst, 0, 0, 2));
  for (int i = 0; i < 360; i += 7)
    for (int k = 0; k < 320; ++k) {
      const uint8_t* g = dst.GetRow(i) + 4 * k;
      ASSERT_EQ(g[0], s.Y(4 * k, 2 * i));
      ASSERT_EQ(g[2], s.Y(4 * k + 2, 2 * i));
      ASSERT_EQ(g[1], s.U(4 * k + 2, 2 * i));
      ASSERT_EQ(g[3], s.V(4 * k + 2, 2 * i));
    }
}

TEST(YUVRegionCopy, RegionSmallerThanTheDestinationFillsOnlyWhatItCovers) {
  std::mt19937 rng(3);
  const Samples s = MakeSamples(LayoutOf(PixelFormat_NV12), 12, 8, rng);
  const Image src = MakeImage(s);
  Image dst = Filled(12, 8, PixelFormat_I420, 0xCD);
  const Bytes expected = ExpectedCopy(s, dst, 2, 2, 8, 6, 1);  // 6 x 4 pixels
  ASSERT_TRUE(src.CopyRegionYUVToYUV(dst, 2, 2, 8, 6, 1));
  EXPECT_EQ(DataOf(dst), expected);
  EXPECT_EQ(dst.GetRow(4)[6], 0xCD);
  EXPECT_EQ(dst.GetRow(0)[5], s.Y(7, 2));
}

// ---- block copies -----------------------------------------------------------------------------

Image Padded(uint32_t w, uint32_t h, int format, int32_t stride, uint8_t value) {
  ImageDescriptor d(w, h, format);
  d.mStride = stride;
  Image img(d);
  std::memset(img.GetWritablePixels(), value, d.GetDataSize());
  return img;
}

TEST(YUVRegionCopy, BlockCopyOnlyBetweenIdenticalWholeImages) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  Image src = Padded(16, 4, PixelFormat_YUY2, 40, 0);
  uint8_t* p = src.GetWritablePixels();
  for (int i = 0; i < 40 * 4; ++i) p[i] = uint8_t(byte(rng));  // padding included
  // The same format, size and stride: one block, padding bytes and all.
  Image same = Padded(16, 4, PixelFormat_YUY2, 40, 0xCD);
  ASSERT_TRUE(src.CopyRegionYUV(same, 0, 0, 1));
  EXPECT_EQ(DataOf(same), DataOf(src));
  // A larger stride: row by row, the samples only; the padding keeps its bytes.
  Image wider = Padded(16, 4, PixelFormat_YUY2, 48, 0xCD);
  ASSERT_TRUE(src.CopyRegionYUV(wider, 0, 0, 1));
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(0, std::memcmp(wider.GetRow(y), src.GetRow(y), 32));
    EXPECT_EQ(wider.GetRow(y)[32], 0xCD);
    EXPECT_EQ(wider.GetRow(y)[47], 0xCD);
  }
  // A view of the bottom half of a planar image has the size and stride of a whole image of that
  // size, but its chroma planes do not follow its rows: its samples, not its bytes, are copied.
  const Samples s = MakeSamples(LayoutOf(PixelFormat_I420), 16, 8, rng);
  const Image parent = MakeImage(s);
  const Image view(parent, Rect{0, 4, 16, 8});
  Image out = Filled(16, 4, PixelFormat_I420, 0xCD);
  ASSERT_TRUE(view.CopyRegionYUV(out, 0, 0, 1));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(SampleAt(out, x, y), (YUV{s.Y(x, y + 4), s.U(x, y + 4), s.V(x, y + 4)}));
}

// ---- RGB sources ------------------------------------------------------------------------------

TEST(YUVRegionCopy, RGBSourcesGoThroughPackedYUV) {
  std::mt19937 rng(13);
  const Image bgra = RandomBGRA(10, 6, rng);
  const Samples packed = PackedSamplesOf(bgra);
  // Straight into a packed YUV image.
  Image yuv = Filled(10, 6, PixelFormat_YUV, 0xCD);
  ASSERT_TRUE(bgra.CopyRegionYUV(yuv, 0, 0, 1));
  EXPECT_EQ(DataOf(yuv), ExpectedCopy(packed, Filled(10, 6, PixelFormat_YUV, 0xCD), 0, 0, 10, 6, 1));
  // RGB into YUY2: each group holds Y of both pixels and U, V of the right one.
  Image rgb(10, 6, PixelFormat_RGB);
  ASSERT_TRUE(bgra.ConvertInto(rgb, PixelFormat_RGB, 1));
  Image yuy2 = Filled(10, 6, PixelFormat_YUY2, 0xCD);
  ASSERT_TRUE(rgb.CopyRegionYUV(yuy2, 0, 0, 1));
  for (int y = 0; y < 6; ++y)
    for (int k = 0; k < 5; ++k) {
      const uint8_t* g = yuy2.GetRow(y) + 4 * k;
      ASSERT_EQ(g[0], packed.Y(2 * k, y));
      ASSERT_EQ(g[2], packed.Y(2 * k + 1, y));
      ASSERT_EQ(g[1], packed.U(2 * k + 1, y));
      ASSERT_EQ(g[3], packed.V(2 * k + 1, y));
    }
  // RGB into NV12: each chroma pair from the bottom-right pixel of its 2 x 2 block.
  Image nv12 = Filled(10, 6, PixelFormat_NV12, 0xCD);
  ASSERT_TRUE(rgb.CopyRegionYUV(nv12, 0, 0, 1));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(SampleAt(nv12, x, y), (YUV{packed.Y(x, y), packed.U(x | 1, y | 1), packed.V(x | 1, y | 1)}));
  // From an offset with a step, into a planar layout.
  Image i420 = Filled(4, 2, PixelFormat_I420, 0xCD);
  const Bytes expected = ExpectedCopy(packed, i420, 1, 1, 9, 5, 2);
  ASSERT_TRUE(bgra.CopyRegionYUV(i420, 1, 1, 2));
  EXPECT_EQ(DataOf(i420), expected);
}

// ---- into packed RGB and grey -----------------------------------------------------------------

TEST(YUVRegionCopy, OddSizedSourceLeavesItsLastColumnAndRow) {
  std::mt19937 rng(17);
  const Samples s = MakeSamples(LayoutOf(PixelFormat_I444), 641, 481, rng);
  const Image src = MakeImage(s);
  Image bgra = Filled(641, 481, PixelFormat_BGRA, 0xCD);
  ASSERT_TRUE(src.CopyRegionYUV(bgra, 0, 0, 1));
  for (int y = 0; y < 481; y += 16)
    for (int x = 0; x < 641; x += 13) {
      const uint8_t* p = bgra.GetRow(y) + 4 * x;
      if (x == 640 || y == 480) {
        ASSERT_EQ(p[0], 0xCD);
        continue;
      }
      const RGB c = ToRGB(s.Y(x, y), s.U(x, y), s.V(x, y));
      ASSERT_EQ((RGB{p[2], p[1], p[0]}), c) << x << "," << y;
    }
  for (int x = 0; x < 641; ++x) ASSERT_EQ(bgra.GetRow(480)[4 * x + 3], 0xCD);
  for (int y = 0; y < 481; ++y) ASSERT_EQ(bgra.GetRow(y)[4 * 640 + 3], 0xCD);
  // The same into an I444 image: no block copy, the same columns and rows.
  Image i444 = Filled(641, 481, PixelFormat_I444, 0xCD);
  ASSERT_TRUE(src.CopyRegionYUV(i444, 0, 0, 1));
  EXPECT_EQ(SampleAt(i444, 639, 479), (YUV{s.Y(639, 479), s.U(639, 479), s.V(639, 479)}));
  EXPECT_EQ(SampleAt(i444, 640, 100), (YUV{0xCD, 0xCD, 0xCD}));
  EXPECT_EQ(SampleAt(i444, 100, 480), (YUV{0xCD, 0xCD, 0xCD}));
}

// ---- failures ---------------------------------------------------------------------------------

TEST(YUVRegionCopy, RejectedCopiesLeaveTheDestination) {
  std::mt19937 rng(19);
  const Image yuy2 = MakeImage(MakeSamples(LayoutOf(PixelFormat_YUY2), 8, 4, rng));
  const Image bgra = RandomBGRA(8, 4, rng);
  struct Case {
    const char* name;
    const Image& src;
    int dstFormat, x, y, step;
  };
  const Case cases[] = {
      {"step 0", yuy2, PixelFormat_BGRA, 0, 0, 0},
      {"start column outside", yuy2, PixelFormat_BGRA, 8, 0, 1},
      {"negative start row", yuy2, PixelFormat_BGRA, 0, -1, 1},
      {"start row outside", yuy2, PixelFormat_YUY2, 0, 4, 1},
      {"odd start column into RGB", yuy2, PixelFormat_RGB, 1, 0, 1},
      {"region of no even width", yuy2, PixelFormat_YUY2, 7, 0, 2},
      {"no road into Alpha8", yuy2, PixelFormat_Alpha8, 0, 0, 1},
      {"no road into Double64", yuy2, PixelFormat_Double64, 0, 0, 1},
      {"neither is YUV", bgra, PixelFormat_RGB, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image dst = Filled(4, 2, c.dstFormat, 0xCD);
    const Bytes before = DataOf(dst);
    EXPECT_FALSE(c.src.CopyRegionYUV(dst, c.x, c.y, c.step));
    EXPECT_EQ(DataOf(dst), before);
  }
  Image empty;
  EXPECT_FALSE(yuy2.CopyRegionYUV(empty, 0, 0, 1));
  Image dst = Filled(4, 2, PixelFormat_YUY2, 0xCD);
  EXPECT_FALSE(bgra.CopyRegionYUVToYUV(dst, 0, 0, 4, 2, 1));
  EXPECT_FALSE(yuy2.CopyRegionYUVToYUV(dst, 0, 0, 10, 2, 1));   // past the source
  EXPECT_FALSE(yuy2.CopyRegionYUVToYUV(dst, -2, 0, 4, 2, 1));
  EXPECT_FALSE(yuy2.CopyRegionYUVToYUV(dst, 0, 0, 4, 2, 0));
  EXPECT_EQ(DataOf(dst), Bytes(16, 0xCD));
}

// ---- through the drawing library's conversions ------------------------------------------------

TEST(YUVRegionCopy, ConvertIntoAndCopyRegionTakeTheYUVRoads) {
  std::mt19937 rng(23);
  const Image bgra = RandomBGRA(9, 7, rng);
  const Samples packed = PackedSamplesOf(bgra);
  // Into YUY2: even sizes, every pair with its right pixel's chroma.
  Image yuy2;
  ASSERT_TRUE(bgra.ConvertInto(yuy2, PixelFormat_YUY2, 1));
  ASSERT_EQ(yuy2.GetFormat(), PixelFormat_YUY2);
  ASSERT_EQ(yuy2.GetWidth(), 8u);
  ASSERT_EQ(yuy2.GetHeight(), 6u);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(SampleAt(yuy2, x, y), (YUV{packed.Y(x, y), packed.U(x | 1, y), packed.V(x | 1, y)}));
  // Back to BGRA through the tables.
  Image back;
  ASSERT_TRUE(yuy2.ConvertInto(back, PixelFormat_BGRA, 1));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const YUV e = SampleAt(yuy2, x, y);
      const uint8_t* p = back.GetRow(y) + 4 * x;
      ASSERT_EQ((RGB{p[2], p[1], p[0]}), ToRGB(e.y, e.u, e.v));
    }
  // Into NV12 at factor 2: 4 x 3 rounded down to 4 x 2.
  Image nv12;
  ASSERT_TRUE(bgra.ConvertInto(nv12, PixelFormat_NV12, 2));
  ASSERT_EQ(nv12.GetWidth(), 4u);
  ASSERT_EQ(nv12.GetHeight(), 2u);
  EXPECT_EQ(SampleAt(nv12, 0, 0), (YUV{packed.Y(0, 0), packed.U(2, 2), packed.V(2, 2)}));
  EXPECT_EQ(SampleAt(nv12, 3, 1), (YUV{packed.Y(6, 2), packed.U(6, 2), packed.V(6, 2)}));
  // CopyRegion raises a step of 0 to 1 and reports the YUV road's failures.
  Image region = Filled(4, 2, PixelFormat_YUY2, 0xCD);
  ASSERT_TRUE(yuy2.CopyRegion(region, 2, 2, 0, 0));
  EXPECT_EQ(SampleAt(region, 1, 1), SampleAt(yuy2, 3, 3));
  Image rgb(4, 2, PixelFormat_RGB);
  EXPECT_FALSE(yuy2.CopyRegion(rgb, 1, 0, 0, 1));
  EXPECT_FALSE(yuy2.CopyRegion(region, 0, 6, 0, 1));
}

}  // namespace
}  // namespace vek::gfx
