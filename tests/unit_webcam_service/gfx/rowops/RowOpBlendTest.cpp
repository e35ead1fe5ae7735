// Blend (op 1) and BlendPremultiplied (op 6): every ordered pair against a reference written from the
// row formulas (sources with alpha) or against Copy (sources without), then the golden cases.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace vek::gfx {
namespace {

using testing::Apply;
using testing::Channels;
using testing::Element;
using testing::FindPixelType;
using testing::Pixel;
using testing::PixelType;
using testing::PixelTypes;
using P = std::vector<uint8_t>;

constexpr double k8 = 0.00392156862745098, k16 = 1.5259021896696422e-05;

// ---- the reference ---------------------------------------------------------------------------------

int64_t Trunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483648LL;
  return int64_t(x);
}

struct Source {
  bool isFloat;
  int64_t ms;  // the integer source's maximum
  double a;
  double colour[3];
  double grey;
};

Source ReadSource(int code, const uint8_t* p) {
  auto u16 = [p](int i) { uint16_t x; std::memcpy(&x, p + 2 * i, 2); return double(x); };
  auto f32 = [p](int i) { float x; std::memcpy(&x, p + 4 * i, 4); return double(x); };
  switch (code) {
    case PixelFormat_RGBA: return {false, 255, double(p[3]), {double(p[0]), double(p[1]), double(p[2])}, double(p[1])};
    case PixelFormat_BGRA: return {false, 255, double(p[3]), {double(p[2]), double(p[1]), double(p[0])}, double(p[1])};
    case PixelFormat_GreyAlpah8: return {false, 255, double(p[1]), {double(p[0]), double(p[0]), double(p[0])}, double(p[0])};
    case PixelFormat_Alpha8: return {false, 255, double(p[0]), {0, 0, 0}, double(p[0])};
    case PixelFormat_RGBA16: return {false, 65535, u16(3), {u16(0), u16(1), u16(2)}, u16(1)};
    case PixelFormat_BGRA16: return {false, 65535, u16(3), {u16(2), u16(1), u16(0)}, u16(1)};
    case PixelFormat_RGBA32f: return {true, 0, f32(3), {f32(0), f32(1), f32(2)}, f32(1)};
    case PixelFormat_GreyAlpah32f: return {true, 0, f32(1), {f32(0), 0, 0}, f32(0)};
  }
  ADD_FAILURE() << "no alpha in " << code;
  return {};
}

// An integer channel of maximum md.
int64_t IntChannel(int op, const Source& src, int64_t d, double sv, int64_t md) {
  int64_t r;
  if (!src.isFloat) {
    const int64_t s = int64_t(sv), a = int64_t(src.a), ms = src.ms;
    if (op == 1) {
      int64_t term = s * a / ms;
      if (ms == 255 && md == 65535) term *= 257;
      if (ms == 65535 && md == 255) term = term * 255 / 65535;
      r = term + d * (ms - a) / ms;
    } else {
      r = d * (ms - a) / ms + s * md / ms;
    }
  } else {
    const double k = md == 255 ? k8 : k16, a = src.a;
    if (op == 1) r = Trunc(sv * a * double(md)) + Trunc(double(d) * (1.0 - a) * k * double(md));
    else r = Trunc(sv * double(md)) - Trunc(((double(d) * (1.0 - a)) * k) * -double(md));
  }
  return r < 0 ? 0 : r > md ? md : r;
}

// A float or double channel in double precision.
double FloatChannel(int op, const Source& src, double d, double sv) {
  if (!src.isFloat) {
    const double ms = double(src.ms), k = src.ms == 255 ? k8 : k16, a = src.a;
    return op == 1 ? d * (ms - a) * k + (sv * a) / (ms * ms) : ((d * (ms - a)) * k) + sv * k;
  }
  return op == 1 ? sv * src.a + d * (1.0 - src.a) : d * (1.0 - src.a) + sv;
}

// A Float32 destination: the kept share in single precision, the terms added in single precision.
float SingleChannel(int op, const Source& src, float d, double sv) {
  if (!src.isFloat) {
    const double ms = double(src.ms), k = src.ms == 255 ? k8 : k16;
    const float kept = float(double(float(ms - src.a) * d) * k);
    return kept + (op == 1 ? float((sv * src.a) / (ms * ms)) : float(sv * k));
  }
  return op == 1 ? float(double(d) * (1.0 - src.a)) + float(sv * src.a)
                 : float((1.0 - src.a) * double(d)) + float(sv);
}

void Blend(int op, int srcCode, const uint8_t* sp, int dstCode, uint8_t* dp) {
  const Source s = ReadSource(srcCode, sp);
  auto get8 = [dp](int i) { return int64_t(dp[i]); };
  auto get16 = [dp](int i) { uint16_t x; std::memcpy(&x, dp + 2 * i, 2); return int64_t(x); };
  auto set16 = [dp](int i, int64_t v) { const uint16_t x = uint16_t(v); std::memcpy(dp + 2 * i, &x, 2); };
  auto getF = [dp](int i) { float x; std::memcpy(&x, dp + 4 * i, 4); return x; };
  auto setF = [dp](int i, float v) { std::memcpy(dp + 4 * i, &v, 4); };
  const bool blueFirst = (GetPixelFormatInfo(dstCode).flags & PixelFormatFlag_BlueFirst) != 0;
  const int pos[3] = {blueFirst ? 2 : 0, 1, blueFirst ? 0 : 2};
  switch (dstCode) {
    case PixelFormat_RGBA: case PixelFormat_BGRA: case PixelFormat_RGB: case PixelFormat_BGR:
      for (int c = 0; c < 3; ++c) dp[pos[c]] = uint8_t(IntChannel(op, s, get8(pos[c]), s.colour[c], 255));
      if (PixelFormatHasAlpha(dstCode) && op == 1) dp[3] = uint8_t(IntChannel(op, s, get8(3), s.a, 255));
      break;
    case PixelFormat_RGBA16: case PixelFormat_BGRA16: case PixelFormat_RGB16: case PixelFormat_BGR16:
      for (int c = 0; c < 3; ++c) set16(pos[c], IntChannel(op, s, get16(pos[c]), s.colour[c], 65535));
      if (PixelFormatHasAlpha(dstCode) && op == 1) set16(3, IntChannel(op, s, get16(3), s.a, 65535));
      break;
    case PixelFormat_RGB565: {
      const int64_t w = get16(0);
      const int64_t r = IntChannel(op, s, ((w >> 11) & 31) << 3, s.colour[0], 255);
      const int64_t g = IntChannel(op, s, ((w >> 5) & 63) << 2, s.colour[1], 255);
      const int64_t b = IntChannel(op, s, (w & 31) << 3, s.colour[2], 255);
      set16(0, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      break;
    }
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f:
      for (int c = 0; c < 3; ++c) setF(c, float(FloatChannel(op, s, getF(c), s.colour[c])));
      if (dstCode == PixelFormat_RGBA32f && op == 1) setF(3, float(FloatChannel(op, s, getF(3), s.a)));
      break;
    case PixelFormat_2D32f:
      for (int c = 0; c < 2; ++c) setF(c, float(FloatChannel(op, s, getF(c), s.colour[c])));
      break;
    case PixelFormat_UInt8: dp[0] = uint8_t(IntChannel(op, s, get8(0), s.grey, 255)); break;
    case PixelFormat_UInt16: set16(0, IntChannel(op, s, get16(0), s.grey, 65535)); break;
    case PixelFormat_Float32: setF(0, SingleChannel(op, s, getF(0), s.grey)); break;
    case PixelFormat_Double64: {
      double d;
      std::memcpy(&d, dp, 8);
      d = FloatChannel(op, s, d, s.grey);
      std::memcpy(dp, &d, 8);
      break;
    }
    case PixelFormat_GreyAlpah8: dp[0] = uint8_t(IntChannel(op, s, get8(0), s.grey, 255)); dp[1] = 255; break;
    case PixelFormat_GreyAlpah32f: setF(0, float(FloatChannel(op, s, getF(0), s.grey))); setF(1, 1.0f); break;
    case PixelFormat_Alpha8: if (op == 1) dp[0] = uint8_t(IntChannel(op, s, get8(0), s.a, 255)); break;
    default: ADD_FAILURE() << "no destination " << dstCode;
  }
}

// ---- rows --------------------------------------------------------------------------------------------

class RowOpBlendPairs : public ::testing::TestWithParam<int> {};

TEST_P(RowOpBlendPairs, EveryPairMatchesTheRowFormulas) {
  const int op = GetParam();
  testing::ExpectEveryPairFollows(
      op,
      [op](int s, const uint8_t* sp, int d, uint8_t* dp) {
        if (FindPixelType(s)->hasAlpha) return Blend(op, s, sp, d, dp);
        // Nothing to weigh with: the Copy conversion.
        std::unique_ptr<VirtualRowTransform> copy(CreateRowTransform(s, d, RowOp_Copy));
        copy->TransformRow(sp, dp, 1);
      },
      uint32_t(op), false);
}

INSTANTIATE_TEST_SUITE_P(BlendAndPremultiplied, RowOpBlendPairs, ::testing::Values(RowOp_Blend, RowOp_BlendPremultiplied));

TEST(RowOpBlend, CountOfZeroOrLessTouchesNothing) {
  for (int op : {RowOp_Blend, RowOp_BlendPremultiplied})
    for (const PixelType& s : PixelTypes())
      for (const PixelType& d : PixelTypes()) {
        std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(s.code, d.code, op));
        P src(64, 0x3C), out(64, 0xCD);
        for (int count : {0, -1}) t->TransformRow(src.data(), out.data(), count);
        EXPECT_EQ(out, P(64, 0xCD));
      }
}

// ---- golden cases ----------------------------------------------------------------------------------

TEST(RowOpBlend, GoldenCases) {
  constexpr int B = RowOp_Blend, PM = RowOp_BlendPremultiplied;
  const auto px = [](int code, std::initializer_list<double> c) { return Pixel(code, c); };
  testing::ExpectGoldenCases({
      {B, PixelFormat_RGBA, P{10, 20, 30, 0}, PixelFormat_BGRA, P{40, 50, 60, 70}, {40, 50, 60, 70}},
      {B, PixelFormat_RGBA, P{10, 20, 30, 255}, PixelFormat_RGBA, P{1, 2, 3, 4}, {10, 20, 30, 255}},
      {B, PixelFormat_RGBA, P{255, 255, 255, 255}, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {1, 2, 3, 4}), {65535, 65535, 65535, 65535}},
      {B, PixelFormat_BGRA16, px(PixelFormat_BGRA16, {65535, 65535, 65535, 65535}), PixelFormat_BGRA16, px(PixelFormat_BGRA16, {9, 9, 9, 9}), {65535, 65535, 65535, 65535}},
      {B, PixelFormat_RGBA, P{255, 255, 255, 128}, PixelFormat_RGBA, P{0, 0, 0, 0}, {128, 128, 128, 64}},
      {B, PixelFormat_RGBA, P{255, 255, 255, 128}, PixelFormat_RGBA, P{0, 0, 0, 255}, {128, 128, 128, 191}},
      {B, PixelFormat_RGBA, P{1, 1, 1, 128}, PixelFormat_RGB, P{1, 1, 1}, {0, 0, 0}},
      {B, PixelFormat_BGRA16, px(PixelFormat_BGRA16, {50000, 50000, 50000, 50000}), PixelFormat_BGRA16, P(8, 0), {38147, 38147, 38147, 38147}},
      {B, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {60000, 60000, 60000, 60000}), PixelFormat_RGBA, P(4, 0), {213, 213, 213, 213}},
      {B, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {32768, 32768, 32768, 65535}), PixelFormat_RGBA, P{0, 0, 0, 0}, {127, 127, 127, 255}},
      {B, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {40000, 0, 0, 65535}), PixelFormat_RGB, P{0, 0, 0}, {155, 0, 0}},
      {B, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {65535, 0, 0, 65535}), PixelFormat_RGBA32f, P(16, 0), {1.0, 0, 0, 1.0}},
      {PM, PixelFormat_RGBA, P{200, 200, 200, 100}, PixelFormat_RGBA, P{200, 200, 200, 50}, {255, 255, 255, 50}},
      {PM, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.8, 0.8, 0.8, 0.0}), PixelFormat_RGBA, P{200, 200, 200, 200}, {255, 255, 255, 200}},
      {PM, PixelFormat_RGBA, P{100, 100, 100, 0}, PixelFormat_RGBA, P{200, 200, 200, 9}, {255, 255, 255, 9}},
      {PM, PixelFormat_RGBA, P{64, 64, 64, 128}, PixelFormat_RGB, P{200, 200, 200}, {163, 163, 163}},
      {PM, PixelFormat_RGBA, P{255, 255, 255, 255}, PixelFormat_RGBA16, P(8, 0), {65535, 65535, 65535, 0}},
      {PM, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {256, 257, 65535, 65535}), PixelFormat_RGB, P{9, 9, 9}, {0, 1, 255}},
      {B, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0}), PixelFormat_RGBA, P{33, 34, 66, 33}, {32, 34, 65, 32}},
      {B, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0}), PixelFormat_RGBA16, px(PixelFormat_RGBA16, {33, 34, 66, 33}), {32, 34, 65, 32}},
      {PM, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0}), PixelFormat_RGB, P{33, 255, 0}, {32, 255, 0}},
      {B, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {2.0, -1.0, 0.5, 0.5}), PixelFormat_RGBA, P{0, 0, 0, 0}, {255, 0, 63, 63}},
      {B, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {4.0, -1.0, 0.5, 0.5}), PixelFormat_RGBA32f, P(16, 0), {2.0, -0.5, 0.25, 0.25}},
      {B, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {2.0, -0.5, 0, 1.0}), PixelFormat_RGBA32f, P(16, 0), {2.0, -0.5, 0, 1.0}},
      {PM, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, 0.5, 0.5, 0}), PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.8, 0.8, 0.8, 0.8}), {float(0.8f + 0.5), float(0.8f + 0.5), float(0.8f + 0.5), 0.8f}},
      {B, PixelFormat_Alpha8, P{128}, PixelFormat_BGRA, P{100, 100, 100, 100}, {49, 49, 49, 113}},
      {B, PixelFormat_Alpha8, P{128}, PixelFormat_UInt8, P{76}, {101}},
      {B, PixelFormat_Alpha8, P{255}, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {5, 6, 7, 8}), {0, 0, 0, 65535}},
      {B, PixelFormat_Alpha8, P{255}, PixelFormat_RGB, P{9, 9, 9}, {0, 0, 0}},
      {B, PixelFormat_Alpha8, P{0}, PixelFormat_GreyAlpah8, P{9, 0}, {9, 255}},
      {B, PixelFormat_RGBA, P{10, 20, 30, 255}, PixelFormat_UInt8, P{99}, {20}},
      {B, PixelFormat_GreyAlpah8, P{153, 255}, PixelFormat_BGRA, P{10, 20, 30, 40}, {153, 153, 153, 255}},
      {B, PixelFormat_GreyAlpah8, P{153, 128}, PixelFormat_BGRA, P{10, 20, 30, 40}, {80, 85, 90, 83}},
      {B, PixelFormat_GreyAlpah8, P{200, 255}, PixelFormat_UInt8, P{9}, {200}},
      {B, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.6, 1.0}), PixelFormat_BGRA, P{10, 20, 30, 40}, {0, 0, 153, 255}},
      {B, PixelFormat_RGBA, P{10, 20, 30, 0}, PixelFormat_GreyAlpah8, P{40, 50}, {40, 255}},
      {PM, PixelFormat_RGBA, P{10, 20, 30, 0}, PixelFormat_GreyAlpah8, P{40, 50}, {60, 255}},
      {B, PixelFormat_RGBA, P{10, 20, 30, 128}, PixelFormat_Alpha8, P{128}, {127}},
      {PM, PixelFormat_RGBA, P{10, 20, 30, 128}, PixelFormat_Alpha8, P{128}, {128}},
      {B, PixelFormat_RGBA, P{255, 0, 0, 255}, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.5, 0.5}), {1.0, 0.0}},
      {B, PixelFormat_RGBA, P{0, 0, 0, 128}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0x7BEF}},
      {PM, PixelFormat_RGBA, P{0, 0, 0, 128}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0x7BEF}},
      {B, PixelFormat_RGB, P{1, 2, 3}, PixelFormat_RGBA, P{9, 9, 9, 9}, {1, 2, 3, 255}},
      {PM, PixelFormat_RGB, P{1, 2, 3}, PixelFormat_RGBA, P{9, 9, 9, 9}, {1, 2, 3, 255}},
      {B, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA16, P(8, 0), {63488, 64512, 63488, 65280}},
      {PM, PixelFormat_UInt8, P{200}, PixelFormat_RGBA16, P(8, 0), {51200, 51200, 51200, 65535}},
      {B, PixelFormat_RGB16, px(PixelFormat_RGB16, {1, 2, 3}), PixelFormat_Alpha8, P{7}, {255}},
      {PM, PixelFormat_Float32, px(PixelFormat_Float32, {0.5}), PixelFormat_Alpha8, P{7}, {255}},
  });
  // 60000/65535 blended onto zero RGBA32f.
  const auto f = Channels(PixelFormat_RGBA32f, Apply(B, PixelFormat_RGBA16, Pixel(PixelFormat_RGBA16, {60000, 60000, 60000, 60000}),
                                                    PixelFormat_RGBA32f, P(16, 0)));
  EXPECT_NEAR(f[0], 0.83822, 1e-5);
  // A premultiplied source that is not really premultiplied goes above 1 in float destinations.
  const auto over = Channels(PixelFormat_RGBA32f, Apply(PM, PixelFormat_RGBA, P{255, 128, 0, 128}, PixelFormat_RGBA32f,
                                                       Pixel(PixelFormat_RGBA32f, {0.5, 0.5, 0.5, 0.5})));
  EXPECT_NEAR(over[0], 1.2490, 1e-4);
  EXPECT_NEAR(over[1], 0.7510, 1e-4);
  EXPECT_NEAR(over[2], 0.2490, 1e-4);
  EXPECT_EQ(over[3], 0.5);
}

TEST(RowOpBlend, TransparentFloatSourceLowersExactlyTheListedValues) {
  // Weight 0 from a float source keeps d * (1 - 0) * (1/Sd) * Sd, which falls one short for some d.
  const P zero = Pixel(PixelFormat_RGBA32f, {0, 0, 0, 0});
  const std::vector<int> lower8 = testing::ChangedValues(RowOp_Blend, PixelFormat_RGBA32f, zero, PixelFormat_UInt8);
  EXPECT_EQ(lower8, (std::vector<int>{33, 37, 41, 45, 49, 53, 57, 61, 66, 74, 82, 90, 98, 106, 114, 122, 132, 148,
                                      164, 180, 196, 212, 228, 244}));
  const std::vector<int> lower16 = testing::ChangedValues(RowOp_Blend, PixelFormat_RGBA32f, zero, PixelFormat_UInt16);
  ASSERT_EQ(lower16.size(), 88u);
  EXPECT_EQ(lower16.front(), 33);
  EXPECT_EQ(lower16.back(), 62464);
  // In RGB565 only green fields can hold such values: 33, 37, ... 61.
  std::vector<int> lowerGreen;
  for (int g6 = 0; g6 < 64; ++g6) {
    const P out = Apply(RowOp_Blend, PixelFormat_RGBA32f, zero, PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {double(g6 << 5)}));
    if (Element<uint16_t>(out, 0) != (g6 << 5)) lowerGreen.push_back(g6);
  }
  EXPECT_EQ(lowerGreen, (std::vector<int>{33, 37, 41, 45, 49, 53, 57, 61}));
}

}  // namespace
}  // namespace vek::gfx
