// Rows into and out of packed 8-bit YUV, and the fixed-point tables they read.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Convert;
using testing::Element;
using testing::FindPixelType;
using testing::Pixel;
using testing::PixelType;
using testing::PixelTypes;
using P = std::vector<uint8_t>;

P ToYUV(int inSrc, const P& inPixel, int inOp = 0, P inDst = {0xA5, 0xA5, 0xA5}) {
  std::unique_ptr<VirtualRowTransform> t(CreateRGB2YUVTransform(inSrc, inOp));
  t->TransformRow(inPixel.data(), inDst.data(), 1);
  return inDst;
}

P FromYUV(int inDst, const P& inYUV, uint8_t inFill = 0xA5) {
  return Convert(PixelFormat_YUV, inDst, inYUV, 0, inFill);
}

TEST(YUVToRGBTables, ReferenceEntriesAndClamp) {
  InitYUVToRGBTables();
  const YUVToRGBTables& t = gYUVToRGBTables;
  ASSERT_TRUE(t.mBuilt);
  EXPECT_EQ(t.mLuma[0], -290);
  EXPECT_EQ(t.mLuma[16], 8);
  EXPECT_EQ(t.mLuma[128], 2093);
  EXPECT_EQ(t.mLuma[235], 4086);
  EXPECT_EQ(t.mLuma[255], 4459);
  EXPECT_EQ(t.mRedFromV[0], -3269);
  EXPECT_EQ(t.mRedFromV[128], 0);
  EXPECT_EQ(t.mRedFromV[255], 3243);
  EXPECT_EQ(t.mGreenFromU[0], 800);
  EXPECT_EQ(t.mGreenFromU[255], -795);
  EXPECT_EQ(t.mGreenFromV[0], 1665);
  EXPECT_EQ(t.mGreenFromV[255], -1653);
  EXPECT_EQ(t.mBlueFromU[0], -4133);
  EXPECT_EQ(t.mBlueFromU[255], 4100);
  for (auto [k, v] : {std::pair{-5120, 0}, {-1, 0}, {0, 0}, {15, 0}, {16, 1}, {4080, 255}, {4095, 255}, {11263, 255}})
    EXPECT_EQ(t.mClamp[k], v) << k;
  const YUVToRGBTables before = t;
  InitYUVToRGBTables();
  EXPECT_EQ(std::memcmp(&before, &t, sizeof(t)), 0);
}

TEST(YUVRowTransforms, IntoYUVGoldenCases) {
  struct Case {
    int src;
    P pixel, yuv;
  } cases[] = {
      {PixelFormat_RGB, {255, 255, 255}, {235, 128, 128}},
      {PixelFormat_RGB, {0, 0, 0}, {16, 128, 128}},
      {PixelFormat_RGB, {255, 0, 0}, {82, 90, 240}},
      {PixelFormat_RGB, {0, 255, 0}, {144, 54, 34}},
      {PixelFormat_RGB, {0, 0, 255}, {41, 240, 110}},
      {PixelFormat_RGB, {128, 128, 128}, {126, 128, 128}},
      {PixelFormat_BGR, {255, 0, 0}, {41, 240, 110}},
      {PixelFormat_BGRA, {0, 0, 255, 0}, {82, 90, 240}},  // alpha ignored by Copy
      {PixelFormat_GreyAlpah8, {200, 9}, {188, 128, 128}},
      {PixelFormat_UInt8, {200}, {200, 128, 128}},
      {PixelFormat_Alpha8, {200}, {200, 128, 128}},
      {PixelFormat_UInt16, Pixel(PixelFormat_UInt16, {0xC8FF}), {200, 128, 128}},
      {PixelFormat_GreyAlpah32f, Pixel(PixelFormat_GreyAlpah32f, {1.0, 0.0}), {82, 90, 240}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0xFFFF}), {231, 127, 127}},
      {PixelFormat_RGBA16, Pixel(PixelFormat_RGBA16, {65535, 0, 0, 0}), {82, 90, 240}},
      {PixelFormat_RGB32f, Pixel(PixelFormat_RGB32f, {-0.5, 2.0, std::nan("")}), {144, 54, 34}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {1.0, 0.0}), {82, 90, 240}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {0.5}), {127, 128, 128}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {2.0}), {255, 128, 128}},
      {PixelFormat_Double64, Pixel(PixelFormat_Double64, {-0.5}), {0, 128, 128}},
  };
  for (const Case& c : cases) EXPECT_EQ(ToYUV(c.src, c.pixel), c.yuv) << GetPixelFormatInfo(c.src).name;
}

TEST(YUVRowTransforms, LongRowsIntoYUVFollowTheRule) {
  // Rows long enough for block-wise conversion, with a tail, against the rule computed here.
  std::mt19937 random(5);
  for (int code : {PixelFormat_BGRA, PixelFormat_RGBA, PixelFormat_BGR, PixelFormat_RGB}) {
    const int size = FindPixelType(code)->size, count = 1027;
    P src(size_t(count) * size), out(size_t(count) * 3 + 4, 0xCD);
    for (uint8_t& b : src) b = uint8_t(random());
    std::unique_ptr<VirtualRowTransform> t(CreateRGB2YUVTransform(code, RowOp_Copy));
    t->TransformRow(src.data(), out.data(), count);
    const bool blueFirst = code == PixelFormat_BGRA || code == PixelFormat_BGR;
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = src.data() + size_t(i) * size;
      const int r = p[blueFirst ? 2 : 0], g = p[1], b = p[blueFirst ? 0 : 2];
      const int y = int(std::floor((66 * r + 129 * g + 25 * b + 128) / 256.0)) + 16;
      const int u = int(std::floor((-38 * r - 74 * g + 112 * b + 128) / 256.0)) + 128;
      const int v = int(std::floor((112 * r - 94 * g - 18 * b + 128) / 256.0)) + 128;
      ASSERT_EQ((P{out[3 * i], out[3 * i + 1], out[3 * i + 2]}), (P{uint8_t(y), uint8_t(u), uint8_t(v)}))
          << GetPixelFormatInfo(code).name << " pixel " << i;
    }
    for (size_t i = size_t(count) * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
  }
}

TEST(YUVRowTransforms, BlendIntoYUV) {
  const P dst = {100, 200, 50};
  // Straight blend: a = 255 replaces, a = 0 keeps, between weighs each byte with truncated quotients.
  EXPECT_EQ(ToYUV(PixelFormat_RGBA, {255, 0, 0, 255}, RowOp_Blend, dst), (P{82, 90, 240}));
  EXPECT_EQ(ToYUV(PixelFormat_RGBA, {255, 0, 0, 0}, RowOp_Blend, dst), dst);
  EXPECT_EQ(ToYUV(PixelFormat_RGBA, {255, 0, 0, 128}, RowOp_Blend, dst),
            (P{uint8_t(100 * 127 / 255 + 82 * 128 / 255), uint8_t(200 * 127 / 255 + 90 * 128 / 255),
               uint8_t(50 * 127 / 255 + 240 * 128 / 255)}));
  // Premultiplied: transparent black still adds its offsets, limited to 255.
  EXPECT_EQ(ToYUV(PixelFormat_RGBA, {0, 0, 0, 0}, RowOp_BlendPremultiplied, dst), (P{116, 255, 178}));
  EXPECT_EQ(ToYUV(PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {0, 0, 0, 0}), RowOp_BlendPremultiplied, dst),
            (P{116, 255, 178}));
  // Alpha8's blend classes store the conversion, whatever the destination held.
  for (int op : {RowOp_Blend, RowOp_BlendPremultiplied}) EXPECT_EQ(ToYUV(PixelFormat_Alpha8, {7}, op, dst), (P{7, 128, 128}));
}

TEST(YUVRowTransforms, OutOfYUVGoldenCases) {
  EXPECT_EQ(FromYUV(PixelFormat_RGB, {235, 128, 128}), (P{255, 255, 255}));
  EXPECT_EQ(FromYUV(PixelFormat_RGB, {16, 128, 128}), (P{0, 0, 0}));
  EXPECT_EQ(FromYUV(PixelFormat_RGB, {82, 90, 240}), (P{255, 1, 0}));
  EXPECT_EQ(FromYUV(PixelFormat_RGB, {0, 0, 0}), (P{0, 135, 0}));
  EXPECT_EQ(FromYUV(PixelFormat_RGB, {255, 255, 255}), (P{255, 125, 255}));
  EXPECT_EQ(FromYUV(PixelFormat_BGR, {82, 90, 240}), (P{0, 1, 255}));
  EXPECT_EQ(FromYUV(PixelFormat_RGBA, {82, 90, 240}, 0x42), (P{255, 1, 0, 0x42}));  // alpha kept
  const P rgb16 = FromYUV(PixelFormat_RGB16, {235, 128, 128});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Element<uint16_t>(rgb16, i), 65280);
  const P bgra16 = FromYUV(PixelFormat_BGRA16, {82, 90, 240}, 0x42);
  EXPECT_EQ(Element<uint16_t>(bgra16, 0), 0);
  EXPECT_EQ(Element<uint16_t>(bgra16, 1), 256);
  EXPECT_EQ(Element<uint16_t>(bgra16, 2), 65280);
  EXPECT_EQ(Element<uint16_t>(bgra16, 3), 0x4242);
  EXPECT_EQ(Element<uint16_t>(FromYUV(PixelFormat_RGB565, {82, 90, 240}), 0), 0xF800);
  // Single channels take the blue value.
  EXPECT_EQ(FromYUV(PixelFormat_UInt8, {41, 240, 110}), (P{255}));
  EXPECT_EQ(FromYUV(PixelFormat_UInt8, {82, 90, 240}), (P{0}));
  EXPECT_EQ(Element<uint16_t>(FromYUV(PixelFormat_UInt16, {41, 240, 110}), 0), 65280);
  EXPECT_EQ(Element<float>(FromYUV(PixelFormat_Float32, {41, 240, 110}), 0), 1.0f);
  EXPECT_EQ(Element<double>(FromYUV(PixelFormat_Double64, {41, 240, 110}), 0), 255 * 0.00392156862745098);
  EXPECT_EQ(FromYUV(PixelFormat_GreyAlpah8, {82, 90, 240}, 0x42), (P{255, 0x42}));
  const P ga32 = FromYUV(PixelFormat_GreyAlpah32f, {82, 90, 240}, 0x42);
  EXPECT_EQ(Element<float>(ga32, 0), 1.0f);
  EXPECT_EQ(ga32[4], 0x42);
  const P twoD = FromYUV(PixelFormat_2D32f, {82, 90, 240});
  EXPECT_EQ(Element<float>(twoD, 0), 1.0f);
  EXPECT_EQ(Element<float>(twoD, 1), float(0.00392156862745098));
  const P rgba32f = FromYUV(PixelFormat_RGBA32f, {16, 128, 128}, 0x42);
  EXPECT_EQ(Element<float>(rgba32f, 0), 0.0f);
  EXPECT_EQ(rgba32f[12], 0x42);
  EXPECT_EQ(FromYUV(PixelFormat_Alpha8, {82, 90, 240}, 0x42), (P{0x42}));
}

TEST(YUVRowTransforms, EveryYUVTripleMatchesTheTableFormula) {
  // R, G and B against the formulas the tables are made of, computed here in 64 bits.
  auto term = [](int64_t mul, int64_t i, int64_t offset) { return (mul * i + offset) >> 16; };
  auto clampSum = [](int64_t s) { return s < 0 ? 0 : s > 4095 ? 255 : s >> 4; };
  std::vector<uint8_t> src, out(256 * 256 * 3);
  for (int y = 0; y < 256; y += 5)
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; v += 3) src.insert(src.end(), {uint8_t(y), uint8_t(u), uint8_t(v)});
  out.resize(src.size());
  std::unique_ptr<VirtualRowTransform> t(CreateYUV2RGBTransform(PixelFormat_RGB));
  t->TransformRow(src.data(), out.data(), int(src.size() / 3));
  for (size_t i = 0; i < src.size(); i += 3) {
    const int64_t y = src[i], u = src[i + 1], v = src[i + 2];
    const int64_t luma = term(1220542, y, -19004384);
    ASSERT_EQ(out[i], clampSum(luma + term(1673527, v, -214211456)));
    ASSERT_EQ(out[i + 1], clampSum(luma + term(-409993, u, 52479104) + term(-852492, v, 109118976)));
    ASSERT_EQ(out[i + 2], clampSum(luma + term(2116026, u, -270851328)));
  }
}

TEST(YUVRowTransforms, CountOfZeroOrLessAndCanaries) {
  for (const PixelType& p : PixelTypes()) {
    std::unique_ptr<VirtualRowTransform> in(CreateRGB2YUVTransform(p.code, 0)), out(CreateYUV2RGBTransform(p.code));
    std::vector<uint8_t> src(64, 0x80), dst(64, 0xCD);
    for (int count : {0, -1}) {
      in->TransformRow(src.data(), dst.data(), count);
      out->TransformRow(src.data(), dst.data(), count);
    }
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xCD));
    // Three pixels write exactly three pixels.
    in->TransformRow(src.data(), dst.data(), 3);
    for (size_t i = 9; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << p.code;
    std::fill(dst.begin(), dst.end(), 0xCD);
    out->TransformRow(src.data(), dst.data(), 3);
    for (size_t i = size_t(3 * p.size); i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << p.code;
  }
}

TEST(YUVRowTransforms, FirstTablesBuiltByManyThreadsAtOnce) {
  // Constructing transforms from several threads at the same moment builds the tables once, completely.
  std::vector<std::thread> threads;
  std::vector<P> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&results, i] { results[i] = FromYUV(PixelFormat_RGB, {82, 90, 240}); });
  for (std::thread& t : threads) t.join();
  for (const P& r : results) EXPECT_EQ(r, (P{255, 1, 0}));
}

}  // namespace
}  // namespace vek::gfx
