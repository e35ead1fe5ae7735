// YUV sample iterator and YUV region conversion: iterator fields per layout and step, every output
// type from every YUV format against a reference written from the conversion tables, the published
// colours, failures, the pooled result against the single-threaded one on 1, 2 and 8 workers, and
// packed-YUV rendering.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/colour/YUVPixelIterator.h"
#include "unit_webcam_service/gfx/colour/YUVReformat.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/gfx/colour/YUVTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- outputs ----------------------------------------------------------------------------------

// One output pixel's bytes, as the output table encodes it.
void Encode(int code, int y, const RGB& c, uint8_t* out) {
  auto put16 = [out](int i, int v) { const uint16_t w = uint16_t(v); std::memcpy(out + 2 * i, &w, 2); };
  auto putF = [out](int i, double v) { const float f = float(v); std::memcpy(out + 4 * i, &f, 4); };
  const double k = 0.00392156862745098;
  switch (code) {
    case PixelFormat_UInt8: out[0] = uint8_t(y); return;
    case PixelFormat_UInt16: put16(0, y * 256); return;
    case PixelFormat_Float32: putF(0, y * k); return;
    case PixelFormat_RGB565: put16(0, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); return;
    default: break;
  }
  const PixelFormatInfo& info = GetPixelFormatInfo(code);
  const bool blueFirst = (info.flags & PixelFormatFlag_BlueFirst) != 0;
  const int v[4] = {blueFirst ? c.b : c.r, c.g, blueFirst ? c.r : c.b, 255};
  for (int i = 0; i < info.channelCount; ++i) {
    if (info.channelType == PixelChannelType_UInt8) out[i] = uint8_t(v[i]);
    else if (info.channelType == PixelChannelType_UInt16) put16(i, v[i] * 256);
    else putF(i, v[i] * k);
  }
}

struct Region {
  int x0, y0, x1, y1, step;
};

Bytes Expected(const Samples& s, int code, const Region& g, int stride, size_t size) {
  Bytes out(size, 0xCD);
  const int bpp = GetBytesPerPixel(code);
  for (int r = 0; r < (g.y1 - g.y0) / g.step; ++r)
    for (int j = 0; j < (g.x1 - g.x0) / g.step; ++j) {
      const int x = g.x0 + j * g.step, y = g.y0 + r * g.step;
      Encode(code, s.Y(x, y), ToRGB(s.Y(x, y), s.U(x, y), s.V(x, y)), out.data() + r * stride + j * bpp);
    }
  return out;
}

using Convert = bool (Image::*)(void*, int, int, int, int, int, int) const;
struct Output {
  int code;
  Convert convert;
};

const std::vector<Output> kOutputs = {
    {PixelFormat_BGRA, &Image::ConvertYUVRegion<PixelBGRA>},       {PixelFormat_BGR, &Image::ConvertYUVRegion<PixelBGR>},
    {PixelFormat_RGBA, &Image::ConvertYUVRegion<PixelRGBA>},       {PixelFormat_RGB, &Image::ConvertYUVRegion<PixelRGB>},
    {PixelFormat_BGRA16, &Image::ConvertYUVRegion<PixelBGRA16>},   {PixelFormat_BGR16, &Image::ConvertYUVRegion<PixelBGR16>},
    {PixelFormat_RGBA16, &Image::ConvertYUVRegion<PixelRGBA16>},   {PixelFormat_RGB16, &Image::ConvertYUVRegion<PixelRGB16>},
    {PixelFormat_BGRA32f, &Image::ConvertYUVRegion<PixelBGRA32f>}, {PixelFormat_BGR32f, &Image::ConvertYUVRegion<PixelBGR32f>},
    {PixelFormat_RGBA32f, &Image::ConvertYUVRegion<PixelRGBA32f>}, {PixelFormat_RGB32f, &Image::ConvertYUVRegion<PixelRGB32f>},
    {PixelFormat_UInt8, &Image::ConvertYUVRegion<PixelUInt8>},     {PixelFormat_UInt16, &Image::ConvertYUVRegion<PixelUInt16>},
    {PixelFormat_Float32, &Image::ConvertYUVRegion<PixelFloat32>}, {PixelFormat_RGB565, &Image::ConvertYUVRegion<PixelRGB565>},
};

// ---- the iterator -----------------------------------------------------------------------------

TEST(YUVPixelIterator, FieldsPerLayoutAndStep) {
  struct Case {
    int format, step;
    int y, u, v;  // origins: byte offsets from the first pixel, or -1 for the U plane, -2 the V plane
    int yStep, uStep0, uStep1;
    int chromaStrideDivisor, rowShift, columnShift;
  };
  const Case cases[] = {
      {PixelFormat_YUY2, 1, 0, 1, 3, 2, 0, 4, 1, 0, 1},   {PixelFormat_YUY2, 3, 0, 1, 3, 6, 4, 8, 1, 0, 1},
      {PixelFormat_YVYU, 2, 0, 3, 1, 4, 4, 4, 1, 0, 1},   {PixelFormat_UYVY, 1, 1, 0, 2, 2, 0, 4, 1, 0, 1},
      {PixelFormat_YV12, 2, 0, -1, -2, 2, 1, 1, 2, 1, 1}, {PixelFormat_I420, 1, 0, -1, -2, 1, 0, 1, 2, 1, 1},
      {PixelFormat_NV12, 3, 0, -1, -2, 3, 2, 4, 1, 1, 1}, {PixelFormat_NV12, 1, 0, -1, -2, 1, 0, 2, 1, 1, 1},
      {PixelFormat_YUV, 2, 0, 1, 2, 6, 6, 6, 1, 0, 0},    {PixelFormat_I422, 3, 0, -1, -2, 3, 1, 2, 2, 0, 1},
      {PixelFormat_I444, 3, 0, -1, -2, 3, 3, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    Image img(64, 8, c.format);
    const uint8_t* p = img.GetPixels();
    auto origin = [&](int o) { return o == -1 ? img.GetUPlane() : o == -2 ? img.GetVPlane() : p + o; };
    YUVPixelIterator it;
    it.Init(img, c.step);
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " step " << c.step);
    EXPECT_EQ(it.mY, origin(c.y));
    EXPECT_EQ(it.mU, origin(c.u));
    EXPECT_EQ(it.mV, origin(c.v));
    EXPECT_EQ(it.mYStep, c.yStep);
    EXPECT_EQ(it.mUStep0, c.uStep0);
    EXPECT_EQ(it.mVStep0, c.uStep0);
    EXPECT_EQ(it.mUStep1, c.uStep1);
    EXPECT_EQ(it.mVStep1, c.uStep1);
    EXPECT_EQ(it.mYStride, uint32_t(img.GetStride()));
    EXPECT_EQ(it.mUStride, uint32_t(img.GetStride() / c.chromaStrideDivisor));
    EXPECT_EQ(it.mVStride, it.mUStride);
    EXPECT_EQ(it.mChromaRowShift, c.rowShift);
    EXPECT_EQ(it.mChromaColumnShift, c.columnShift);
    // The writable set-up gives the same values over this image's own storage.
    Image own = img;
    YUVPixelIterator w;
    w.InitWritable(own, c.step);
    EXPECT_EQ(w.mY - own.GetPixels(), it.mY - p);
    EXPECT_EQ(w.mU - own.GetPixels(), it.mU - p);
    EXPECT_EQ(w.mV - own.GetPixels(), it.mV - p);
    EXPECT_EQ(std::tie(w.mYStep, w.mUStep0, w.mVStep0, w.mUStep1, w.mVStep1, w.mYStride, w.mUStride, w.mVStride,
                       w.mChromaRowShift, w.mChromaColumnShift),
              std::tie(it.mYStep, it.mUStep0, it.mVStep0, it.mUStep1, it.mVStep1, it.mYStride, it.mUStride,
                       it.mVStride, it.mChromaRowShift, it.mChromaColumnShift));
  }
  // Any other format: only the two shifts are written.
  Image bgra(8, 8, PixelFormat_BGRA);
  YUVPixelIterator it;
  it.mChromaColumnShift = 7;
  it.Init(bgra, 1);
  EXPECT_EQ(it.mY, nullptr);
  EXPECT_EQ(it.mYStep, 0);
  EXPECT_EQ(it.mChromaRowShift, 0);
  EXPECT_EQ(it.mChromaColumnShift, 1);
}

// ---- region conversion ------------------------------------------------------------------------

class YUVRegionConversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(3, 4); }
};

TEST_F(YUVRegionConversion, EveryOutputFromEveryFormatFollowsTheTables) {
  std::mt19937 rng(4101);
  // Wide enough for whole vector blocks and a tail; odd output widths at steps 2 and 3; a start
  // at column 2 (second chroma group or pair); an odd start row where the format allows it.
  const Region regions[] = {{0, 0, 38, 6, 1}, {2, 2, 36, 6, 1}, {4, 0, 10, 6, 2}, {0, 0, 10, 6, 3},
                            {2, 2, 38, 6, 3}, {6, 2, 8, 4, 1}};
  for (const Layout& l : kLayouts) {
    const Samples s = MakeSamples(l, 38, 6, rng);
    const Image img = MakeImage(s);
    for (const Output& o : kOutputs) {
      for (Region g : regions) {
        if (l.chromaRowShift == 0 && l.format != PixelFormat_I422 && g.step == 3) g.y0 = 1, g.y1 = 5;  // odd rows allowed
        const int bpp = GetBytesPerPixel(o.code);
        const int stride = ((g.x1 - g.x0) / g.step + 1) * bpp;  // one spare pixel per row
        const size_t size = size_t(stride * ((g.y1 - g.y0) / g.step + 1));
        Bytes dst(size, 0xCD);
        ASSERT_TRUE((img.*o.convert)(dst.data(), stride, g.x0, g.y0, g.x1, g.y1, g.step));
        const Bytes expected = Expected(s, o.code, g, stride, size);
        for (size_t i = 0; i < size; ++i)
          ASSERT_EQ(dst[i], expected[i]) << "format " << l.format << " output " << o.code << " region " << g.x0
                                         << "," << g.y0 << "," << g.x1 << "," << g.y1 << " step " << g.step
                                         << " byte " << i;
      }
    }
  }
}

TEST_F(YUVRegionConversion, EveryLevelThroughTheWholeRowPaths) {
  // Long rows take the vector blocks: every luma level against every chroma level of U and of V.
  for (const Layout& l : {kLayouts[0], kLayouts[2], kLayouts[3], kLayouts[5], kLayouts[7]}) {
    Samples s{512, 256, l, {}, {}, {}};
    s.y.resize(512 * 256);
    const int chromaRows = 256 >> l.chromaRowShift;
    s.u.resize(size_t(256 * chromaRows));
    s.v.resize(s.u.size());
    for (int row = 0; row < 256; ++row)
      for (int x = 0; x < 512; ++x) s.y[size_t(row * 512 + x)] = uint8_t(x & 1 ? 255 - (x >> 1) : x >> 1);
    for (int cy = 0; cy < chromaRows; ++cy)
      for (int cx = 0; cx < 256; ++cx) {
        const int level = (cy << l.chromaRowShift) + (cx & 1);  // every level over the rows
        s.u[size_t(cy * 256 + cx)] = uint8_t(cx & 2 ? cx : level);
        s.v[size_t(cy * 256 + cx)] = uint8_t(cx & 2 ? level : 255 - cx);
      }
    const Image img = MakeImage(s);
    for (const Output& o : {kOutputs[0], kOutputs[1], kOutputs[2], kOutputs[3]}) {
      const Region g{0, 0, 512, 256, 1};
      const int stride = 512 * GetBytesPerPixel(o.code);
      Bytes dst(size_t(stride * 256));
      ASSERT_TRUE((img.*o.convert)(dst.data(), stride, 0, 0, 512, 256, 1));
      ASSERT_EQ(dst, Expected(s, o.code, g, stride, dst.size())) << "format " << l.format << " output " << o.code;
    }
  }
}

TEST_F(YUVRegionConversion, PublishedColours) {
  // (Y, U, V) -> (R, G, B), through a packed 4:4:4 image of one pixel pair per case.
  const std::tuple<RGB, RGB> cases[] = {
      {{16, 128, 128}, {0, 0, 0}},     {{235, 128, 128}, {255, 255, 255}}, {{128, 128, 128}, {130, 130, 130}},
      {{81, 90, 240}, {254, 0, 0}},    {{145, 54, 34}, {0, 255, 1}},       {{41, 240, 110}, {0, 0, 255}},
      {{0, 0, 0}, {0, 135, 0}},        {{255, 255, 255}, {255, 125, 255}}, {{100, 200, 50}, {0, 133, 243}},
  };
  for (const auto& [yuv, rgb] : cases) {
    Image img(2, 2, PixelFormat_YUV);
    uint8_t* p = img.GetWritablePixels();
    for (int i = 0; i < 4; ++i) p[i * 3] = uint8_t(yuv.r), p[i * 3 + 1] = uint8_t(yuv.g), p[i * 3 + 2] = uint8_t(yuv.b);
    Bytes out(6);
    ASSERT_TRUE(img.ConvertYUVRegion<PixelRGB>(out.data(), 6, 0, 0, 2, 1, 1));
    EXPECT_EQ(out, (Bytes{uint8_t(rgb.r), uint8_t(rgb.g), uint8_t(rgb.b), uint8_t(rgb.r), uint8_t(rgb.g),
                          uint8_t(rgb.b)}))
        << yuv.r << "," << yuv.g << "," << yuv.b;
  }
  // Video-range black and white in the wider outputs; the greys keep the stored luma.
  Image yuy2(2, 1, PixelFormat_YUY2);
  std::memcpy(yuy2.GetWritablePixels(), Bytes{16, 128, 235, 128}.data(), 4);  // black, then white
  uint16_t w16[8];
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelBGRA16>(w16, 16, 0, 0, 2, 1, 1));
  EXPECT_EQ(std::vector<uint16_t>(w16, w16 + 8),
            (std::vector<uint16_t>{0, 0, 0, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00}));
  float f[8];
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelRGBA32f>(f, 32, 0, 0, 2, 1, 1));
  EXPECT_EQ(std::vector<float>(f, f + 8), (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 1}));
  uint8_t g8[2];
  uint16_t g16[2];
  float gf[2];
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelUInt8>(g8, 2, 0, 0, 2, 1, 1));
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelUInt16>(g16, 4, 0, 0, 2, 1, 1));
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelFloat32>(gf, 8, 0, 0, 2, 1, 1));
  EXPECT_EQ(g8[0], 16);
  EXPECT_EQ(g8[1], 235);
  EXPECT_EQ(g16[0], 0x1000);
  EXPECT_EQ(gf[0], float(16 * 0.00392156862745098));
  // RGB565: (254, 0, 0) is 0xF800, white 0xFFFF.
  Image red(2, 1, PixelFormat_YUY2);
  std::memcpy(red.GetWritablePixels(), Bytes{81, 90, 235, 240}.data(), 4);
  uint16_t w565[2];
  ASSERT_TRUE(red.ConvertYUVRegion<PixelRGB565>(w565, 4, 0, 0, 2, 1, 1));
  EXPECT_EQ(w565[0], 0xF800);
  ASSERT_TRUE(yuy2.ConvertYUVRegion<PixelRGB565>(w565, 4, 0, 0, 2, 1, 1));
  EXPECT_EQ(w565[1], 0xFFFF);
}

TEST_F(YUVRegionConversion, UYVYGivesTheColoursOfTheSameYUY2) {
  std::mt19937 rng(14);
  const Samples s = MakeSamples(kLayouts[0], 64, 4, rng);
  Samples u = s;
  u.layout = kLayouts[2];
  Bytes a(64 * 4 * 4), b(64 * 4 * 4, 1);
  ASSERT_TRUE(MakeImage(s).ConvertYUVRegion<PixelBGRA>(a.data(), 256, 0, 0, 64, 4, 1));
  ASSERT_TRUE(MakeImage(u).ConvertYUVRegion<PixelBGRA>(b.data(), 256, 0, 0, 64, 4, 1));
  EXPECT_EQ(a, b);
}

TEST_F(YUVRegionConversion, RejectedRegionsWriteNothing) {
  Image yuy2(8, 8, PixelFormat_YUY2), i444(8, 8, PixelFormat_I444), bgra(8, 8, PixelFormat_BGRA);
  Bytes dst(8 * 8 * 4, 0xCD);
  const Bytes untouched = dst;
  EXPECT_FALSE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 1, 0, 7, 8, 1));  // odd X0
  EXPECT_FALSE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 0, 7, 8, 1));  // odd X1
  EXPECT_FALSE(i444.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 3, 0, 8, 8, 1));  // checked for every format
  for (int f : {int(PixelFormat_YV12), int(PixelFormat_NV12), int(PixelFormat_I420), int(PixelFormat_I422)}) {
    Image img(8, 8, f);
    EXPECT_FALSE(img.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 1, 8, 8, 1)) << f;
    EXPECT_FALSE(img.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 0, 8, 7, 1)) << f;
  }
  EXPECT_FALSE(bgra.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 0, 8, 8, 1));  // not a YUV source
  EXPECT_FALSE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 0, 10, 8, 1));  // outside the image
  EXPECT_FALSE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 0, 8, 8, 0));   // no step
  EXPECT_EQ(dst, untouched);
  // An empty region is done without writing; odd rows are fine where chroma rows are not halved
  // (I422 aside).
  EXPECT_TRUE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 1, 8, 1, 1));
  EXPECT_TRUE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 4, 2, 4, 8, 1));
  EXPECT_EQ(dst, untouched);
  EXPECT_TRUE(yuy2.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 1, 8, 3, 1));
  EXPECT_NE(dst, untouched);
  dst = untouched;
  EXPECT_TRUE(i444.ConvertYUVRegion<PixelBGRA>(dst.data(), 32, 0, 3, 8, 5, 1));
  EXPECT_NE(dst, untouched);
}

using YUVConversionWorkers = vek::testing::WorkerCountTest;

// Bands are claimed one at a time by whichever routine comes first: every worker count writes the
// one band's bytes, for regions with a short last band and odd output widths.
TEST_P(YUVConversionWorkers, PooledResultEqualsTheSingleThreadedOne) {
  std::mt19937 rng(2);
  for (const Layout& l : {kLayouts[0], kLayouts[5], kLayouts[4]}) {
    // 1282 x 722 at steps 1 and 3 (427 output columns); a small region that runs on the calling thread.
    for (auto [w, h, step] : {std::tuple{1282, 722, 1}, {1282, 722, 3}, {64, 6, 2}}) {
      const Samples s = MakeSamples(l, w, h, rng);
      const Image img = MakeImage(s);
      const int n = w / step, m = h / step, stride = n * 4;
      Bytes pooled(size_t(stride * m), 0xCD), single(pooled.size(), 0x5A);
      ASSERT_TRUE(img.ConvertYUVRegion<PixelBGRA>(pooled.data(), stride, 0, 0, w, h, step));
      YUVReformat<PixelBGRA> job{single.data(), stride, 0, 0, w, h, step, 1, {}};
      job.mSource.Init(img, step);
      job.ProcessBand(0);
      ASSERT_EQ(pooled, single) << l.format << " " << w << "x" << h << " step " << step;
      // More bands than rows: every row is written once.
      Bytes banded(pooled.size(), 0x77);
      job.mDst = banded.data();
      job.mNumJobs = m + 3;
      for (int band = job.mNumJobs - 1; band >= 0; --band) job.ProcessBand(band);
      ASSERT_EQ(banded, single);
    }
  }
  // Packed YUV from an odd-sized picture large enough for the pool, against the calling thread.
  std::uniform_int_distribution<int> byte(0, 255);
  Image src(331, 203, PixelFormat_BGRA);
  uint8_t* p = src.GetWritablePixels();
  for (int i = 0; i < 331 * 203 * 4; ++i) p[i] = uint8_t(byte(rng));
  Image pooled, alone;
  ASSERT_TRUE(Image::ConvertToPackedYUV(src, pooled));
  {
    const vek::testing::HeldPool held;
    ASSERT_TRUE(Image::ConvertToPackedYUV(src, alone));
  }
  for (int y = 0; y < 203; ++y) ASSERT_EQ(std::memcmp(pooled.GetRow(y), alone.GetRow(y), 331 * 3), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Pools, YUVConversionWorkers, ::testing::Values(1u, 2u, 8u));

// ---- packed YUV -------------------------------------------------------------------------------

TEST_F(YUVRegionConversion, PackedYUVFromRGBRows) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> byte(0, 255);
  Image src(33, 70, PixelFormat_BGRA);
  uint8_t* p = src.GetWritablePixels();
  for (int i = 0; i < 33 * 70 * 4; ++i) p[i] = uint8_t(byte(rng));
  Image dst;  // empty: takes the source's size
  ASSERT_TRUE(Image::ConvertToPackedYUV(src, dst));
  ASSERT_EQ(dst.GetFormat(), PixelFormat_YUV);
  ASSERT_EQ(dst.GetWidth(), 33u);
  ASSERT_EQ(dst.GetHeight(), 70u);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 33; ++x) {
      const uint8_t* s = src.GetRow(y) + 4 * x;
      const int b = s[0], g = s[1], r = s[2];
      const uint8_t* d = dst.GetRow(y) + 3 * x;
      const YUV e = ToYUV(r, g, b);
      ASSERT_EQ(d[0], e.y);
      ASSERT_EQ(d[1], e.u);
      ASSERT_EQ(d[2], e.v);
    }
  // A smaller destination takes the top-left corner; a destination not in packed YUV is refused.
  Image small(4, 2, PixelFormat_YUV);
  ASSERT_TRUE(Image::ConvertToPackedYUV(src, small));
  EXPECT_EQ(0, std::memcmp(small.GetRow(1), dst.GetRow(1), 12));
  Image rgb(4, 2, PixelFormat_RGB);
  EXPECT_FALSE(Image::ConvertToPackedYUV(src, rgb));
  Image jpeg(4, 2, PixelFormat_YUY2);
  EXPECT_FALSE(Image::ConvertToPackedYUV(src, jpeg));
}

}  // namespace
}  // namespace vek::gfx
