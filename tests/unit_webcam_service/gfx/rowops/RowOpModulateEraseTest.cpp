// Modulate (op 2) and Erase (op 3): every ordered pair against a reference written from the factor,
// channel and arithmetic tables, then the golden cases of both descriptions.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace vek::gfx {
namespace {

using testing::Apply;
using testing::Channels;
using testing::Element;
using testing::Pixel;
using testing::PixelType;
using testing::PixelTypes;
using testing::RandomRow;
using testing::SameChannels;
using P = std::vector<uint8_t>;

constexpr double k8 = 0.00392156862745098, k16 = 1.5259021896696422e-05;

// ---- the reference ---------------------------------------------------------------------------------

struct Factor {
  enum Kind { Int, Single, Real, Opaque } kind;
  int64_t k = 0, scale = 0;  // Int
  float xs = 0;              // Single (a Float32 source)
  double x = 0;              // Real
};

Factor ModulateFactor(int code, const uint8_t* p) {
  auto u16 = [p](int i) { uint16_t x; std::memcpy(&x, p + 2 * i, 2); return int64_t(x); };
  auto f32 = [p](int i) { float x; std::memcpy(&x, p + 4 * i, 4); return x; };
  switch (code) {
    case PixelFormat_RGBA: case PixelFormat_BGRA: case PixelFormat_RGB: case PixelFormat_BGR:
      return {Factor::Int, p[1], 255};
    case PixelFormat_GreyAlpah8: case PixelFormat_UInt8: case PixelFormat_Alpha8: return {Factor::Int, p[0], 255};
    case PixelFormat_RGB565: return {Factor::Int, ((u16(0) >> 5) & 63) << 2, 255};
    case PixelFormat_RGBA16: case PixelFormat_BGRA16: case PixelFormat_RGB16: case PixelFormat_BGR16:
      return {Factor::Int, u16(1), 65535};
    case PixelFormat_UInt16: return {Factor::Int, u16(0), 65535};
    case PixelFormat_Float32: return {Factor::Single, 0, 0, f32(0)};
    case PixelFormat_Double64: { double x; std::memcpy(&x, p, 8); return {Factor::Real, 0, 0, 0, x}; }
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f: return {Factor::Real, 0, 0, 0, f32(1)};
    case PixelFormat_GreyAlpah32f: return {Factor::Real, 0, 0, 0, f32(0)};
    case PixelFormat_2D32f: { const float sum = f32(0) + f32(1); return {Factor::Real, 0, 0, 0, double(sum) * 0.5}; }
  }
  ADD_FAILURE() << "no source " << code;
  return {};
}

Factor EraseFactor(int code, const uint8_t* p) {
  auto u16 = [p](int i) { uint16_t x; std::memcpy(&x, p + 2 * i, 2); return int64_t(x); };
  auto f32 = [p](int i) { float x; std::memcpy(&x, p + 4 * i, 4); return double(x); };
  switch (code) {
    case PixelFormat_RGBA: case PixelFormat_BGRA: return {Factor::Int, 255 - p[3], 255};
    case PixelFormat_GreyAlpah8: return {Factor::Int, 255 - p[1], 255};
    case PixelFormat_Alpha8: return {Factor::Int, 255 - p[0], 255};
    case PixelFormat_RGBA16: case PixelFormat_BGRA16: return {Factor::Int, 65535 - u16(3), 65535};
    case PixelFormat_RGBA32f: return {Factor::Real, 0, 0, 0, 1.0 - f32(3)};
    case PixelFormat_GreyAlpah32f: return {Factor::Real, 0, 0, 0, 1.0 - f32(1)};
  }
  return {Factor::Opaque};
}

// An integer channel of maximum m (an RGB565 field as its 8-bit value).
int64_t IntChannel(const Factor& f, int64_t d, int64_t m) {
  if (f.kind == Factor::Int) return d * f.k / f.scale;
  if (f.kind == Factor::Opaque) return 0;
  const double p = f.kind == Factor::Single ? double(float(d) * f.xs) : double(d) * f.x;
  const double t = (p * (m == 255 ? k8 : k16)) * double(m);
  if (std::isnan(t) || t >= 2147483648.0 || t <= -2147483649.0) return 0;
  const int64_t v = int64_t(t);
  return v < 0 ? 0 : v > m ? m : v;
}

// A float or double channel in double precision.
double RealChannel(const Factor& f, double d) {
  switch (f.kind) {
    case Factor::Int: return (d * double(f.k)) * (f.scale == 255 ? k8 : k16);
    case Factor::Single: return d * double(f.xs);
    case Factor::Real: return d * f.x;
    case Factor::Opaque: break;
  }
  return d * 0.0;
}

void Scale(int op, int srcCode, const uint8_t* sp, int dstCode, uint8_t* dp) {
  const Factor f = op == RowOp_Modulate ? ModulateFactor(srcCode, sp) : EraseFactor(srcCode, sp);
  auto get16 = [dp](int i) { uint16_t x; std::memcpy(&x, dp + 2 * i, 2); return int64_t(x); };
  auto set16 = [dp](int i, int64_t v) { const uint16_t x = uint16_t(v); std::memcpy(dp + 2 * i, &x, 2); };
  auto getF = [dp](int i) { float x; std::memcpy(&x, dp + 4 * i, 4); return x; };
  auto setF = [dp](int i, float v) { std::memcpy(dp + 4 * i, &v, 4); };
  // Colour channels sit at 0, 1, 2 in both orders, so the scaled set is the same.
  switch (dstCode) {
    case PixelFormat_RGBA: case PixelFormat_BGRA: case PixelFormat_RGB: case PixelFormat_BGR:
      for (int c = 0; c < 3; ++c) dp[c] = uint8_t(IntChannel(f, dp[c], 255));
      break;
    case PixelFormat_UInt8: dp[0] = uint8_t(IntChannel(f, dp[0], 255)); break;
    case PixelFormat_GreyAlpah8: dp[0] = uint8_t(IntChannel(f, dp[0], 255)); dp[1] = 255; break;
    case PixelFormat_RGBA16: case PixelFormat_BGRA16: case PixelFormat_RGB16: case PixelFormat_BGR16:
      for (int c = 0; c < 3; ++c) set16(c, IntChannel(f, get16(c), 65535));
      break;
    case PixelFormat_UInt16: set16(0, IntChannel(f, get16(0), 65535)); break;
    case PixelFormat_RGB565: {
      const int64_t w = get16(0);
      const int64_t r = IntChannel(f, ((w >> 11) & 31) << 3, 255);
      const int64_t g = IntChannel(f, ((w >> 5) & 63) << 2, 255);
      const int64_t b = IntChannel(f, (w & 31) << 3, 255);
      set16(0, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      break;
    }
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f:
      for (int c = 0; c < 3; ++c) setF(c, float(RealChannel(f, getF(c))));
      break;
    case PixelFormat_2D32f: for (int c = 0; c < 2; ++c) setF(c, float(RealChannel(f, getF(c)))); break;
    case PixelFormat_GreyAlpah32f: setF(0, float(RealChannel(f, getF(0)))); setF(1, 1.0f); break;
    case PixelFormat_Float32: {
      const float d = getF(0);
      // Modulate by an integer value forms the product in single precision; everything else in double.
      if (op == RowOp_Modulate && f.kind == Factor::Int)
        setF(0, float(double(d * float(f.k)) * (f.scale == 255 ? k8 : k16)));
      else setF(0, float(RealChannel(f, d)));
      break;
    }
    case PixelFormat_Double64: {
      double d;
      std::memcpy(&d, dp, 8);
      d = RealChannel(f, d);
      std::memcpy(dp, &d, 8);
      break;
    }
    case PixelFormat_Alpha8: break;
    default: ADD_FAILURE() << "no destination " << dstCode;
  }
}

// ---- every pair --------------------------------------------------------------------------------------

class ScalePairs : public ::testing::TestWithParam<int> {};

TEST_P(ScalePairs, EveryPairMatchesTheTables) {
  const int op = GetParam();
  testing::ExpectEveryPairFollows(
      op, [op](int s, const uint8_t* sp, int d, uint8_t* dp) { Scale(op, s, sp, d, dp); }, uint32_t(op) * 7919u, true);
}

INSTANTIATE_TEST_SUITE_P(ModulateAndErase, ScalePairs, ::testing::Values(RowOp_Modulate, RowOp_Erase));

// Erase by a source without alpha never reads it, and neither operation reads or writes anything for
// an Alpha8 destination: an unreadable source (and, for Alpha8, destination) must not fault.
TEST(RowOpModulateErase, RowsThatNeedNoSourceNeverReadIt) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* sealed = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(sealed, MAP_FAILED);
  std::mt19937 random{5};
  for (const PixelType& s : PixelTypes())
    for (const PixelType& d : PixelTypes()) {
      SCOPED_TRACE(std::string(GetPixelFormatInfo(s.code).name) + " onto " + GetPixelFormatInfo(d.code).name);
      if (d.code == PixelFormat_Alpha8) {
        for (int op : {RowOp_Modulate, RowOp_Erase}) {
          std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(s.code, d.code, op));
          t->TransformRow(sealed, sealed, 64);
        }
      } else if (!s.hasAlpha) {
        std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(s.code, d.code, RowOp_Erase));
        const P before = RandomRow(d, 64, random);
        P out = before, expected = before;
        t->TransformRow(sealed, out.data(), 64);
        for (int i = 0; i < 64; ++i) Scale(RowOp_Erase, s.code, nullptr, d.code, expected.data() + size_t(i) * d.size);
        for (int i = 0; i < 64; ++i)
          EXPECT_TRUE(SameChannels(d.code, out.data() + size_t(i) * d.size, expected.data() + size_t(i) * d.size, true));
      }
    }
  munmap(sealed, page);
}

// ---- golden cases ------------------------------------------------------------------------------------

TEST(RowOpModulateErase, GoldenCases) {
  constexpr int M = RowOp_Modulate, E = RowOp_Erase;
  const auto px = [](int code, std::initializer_list<double> c) { return Pixel(code, c); };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  testing::ExpectGoldenCases({
      // Modulate
      {M, PixelFormat_RGBA, P{0, 128, 0, 0}, PixelFormat_RGBA, P{200, 100, 50, 77}, {100, 50, 25, 77}},
      {M, PixelFormat_BGRA, P{9, 255, 9, 0}, PixelFormat_RGBA, P{200, 100, 50, 77}, {200, 100, 50, 77}},
      {M, PixelFormat_RGB, P{9, 0, 9}, PixelFormat_RGBA, P{200, 100, 50, 77}, {0, 0, 0, 77}},
      {M, PixelFormat_Float32, px(PixelFormat_Float32, {1.0}), PixelFormat_RGB, P{33, 37, 255}, {32, 36, 255}},
      {M, PixelFormat_Double64, px(PixelFormat_Double64, {1.0}), PixelFormat_RGB, P{33, 37, 32}, {32, 36, 32}},
      {M, PixelFormat_Double64, px(PixelFormat_Double64, {2.0}), PixelFormat_RGB, P{33, 200, 0}, {65, 255, 0}},
      {M, PixelFormat_Double64, px(PixelFormat_Double64, {-1.0}), PixelFormat_RGB, P{33, 200, 255}, {0, 0, 0}},
      {M, PixelFormat_Double64, px(PixelFormat_Double64, {-0.5}), PixelFormat_UInt8, P{200}, {0}},
      {M, PixelFormat_GreyAlpah8, P{128, 77}, PixelFormat_RGB, P{200, 100, 50}, {100, 50, 25}},
      {M, PixelFormat_GreyAlpah8, P{128, 0}, PixelFormat_UInt8, P{200}, {100}},
      {M, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.25, 0.75}), PixelFormat_RGB, P{255, 128, 0}, {127, 64, 0}},
      {M, PixelFormat_RGB565, px(PixelFormat_RGB565, {0x07E0}), PixelFormat_UInt8, P{255}, {252}},
      {M, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0xF7DE}},
      {M, PixelFormat_RGBA, P{0, 255, 0, 0}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0xFFFF}},
      {M, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {0, 32768, 0, 0}), PixelFormat_UInt8, P{255}, {127}},
      {M, PixelFormat_UInt16, px(PixelFormat_UInt16, {32768}), PixelFormat_UInt8, P{255}, {127}},
      {M, PixelFormat_UInt8, P{128}, PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), {32896}},
      {M, PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), {65535}},
      {M, PixelFormat_UInt8, P{128}, PixelFormat_GreyAlpah8, P{200, 10}, {100, 255}},
      {M, PixelFormat_Alpha8, P{0}, PixelFormat_GreyAlpah8, P{200, 0}, {0, 255}},
      {M, PixelFormat_UInt8, P{9}, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.0, 0.25}), {0.0, 1.0}},
      {M, PixelFormat_Double64, px(PixelFormat_Double64, {-0.5}), PixelFormat_Float32, px(PixelFormat_Float32, {0.8}), {-0.4f}},
      {M, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, nan, 0, 0}), PixelFormat_RGBA, P{9, 99, 255, 7}, {0, 0, 0, 7}},
      {M, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 3.0, 0, 0}), PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, -1, 2, 0.5}), {1.5, -3, 6, 0.5}},
      {M, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 1e10, 0, 0}), PixelFormat_UInt8, P{200}, {0}},
      {M, PixelFormat_RGBA, P{1, 2, 3, 4}, PixelFormat_Alpha8, P{99}, {99}},
      // Erase
      {E, PixelFormat_RGBA, P{1, 2, 3, 255}, PixelFormat_GreyAlpah8, P{200, 10}, {0, 255}},
      {E, PixelFormat_RGBA, P{1, 2, 3, 0}, PixelFormat_BGRA, P{200, 100, 50, 77}, {200, 100, 50, 77}},
      {E, PixelFormat_RGBA, P{1, 2, 3, 255}, PixelFormat_BGRA, P{200, 100, 50, 77}, {0, 0, 0, 77}},
      {E, PixelFormat_BGRA, P{1, 2, 3, 128}, PixelFormat_RGB, P{200, 100, 50}, {99, 49, 24}},
      {E, PixelFormat_RGBA, P{0, 0, 0, 128}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0x7BEF}},
      {E, PixelFormat_Alpha8, P{128}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0x7BEF}},
      {E, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, -1.0}), PixelFormat_RGB, P{33, 37, 255}, {65, 73, 255}},
      {E, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0.0}), PixelFormat_RGB, P{33, 37, 255}, {32, 36, 255}},
      {E, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0.25}), PixelFormat_UInt8, P{200}, {150}},
      {E, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, -1.0}), PixelFormat_UInt8, P{200}, {255}},
      {E, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0, 2.0}), PixelFormat_RGBA16, px(PixelFormat_RGBA16, {9, 65535, 0, 5}), {0, 0, 0, 5}},
      {E, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0, 2.0}), PixelFormat_Float32, px(PixelFormat_Float32, {0.5}), {-0.5}},
      {E, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, nan}), PixelFormat_RGB16, px(PixelFormat_RGB16, {9, 65535, 3}), {0, 0, 0}},
      {E, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {0, 0, 0, 32768}), PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), {32767}},
      {E, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {0, 0, 0, 32768}), PixelFormat_UInt8, P{255}, {127}},
      {E, PixelFormat_BGRA16, px(PixelFormat_BGRA16, {0, 0, 0, 0}), PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), {65535}},
      {E, PixelFormat_GreyAlpah8, P{0, 1}, PixelFormat_UInt16, px(PixelFormat_UInt16, {65535}), {65278}},
      {E, PixelFormat_RGBA, P{0, 0, 0, 128}, PixelFormat_GreyAlpah8, P{200, 0}, {99, 255}},
      {E, PixelFormat_RGB, P{0, 0, 0}, PixelFormat_GreyAlpah8, P{200, 0}, {0, 255}},
      {E, PixelFormat_UInt8, P{0}, PixelFormat_RGBA, P{200, 100, 50, 77}, {0, 0, 0, 77}},
      {E, PixelFormat_Float32, px(PixelFormat_Float32, {0}), PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0}},
      {E, PixelFormat_2D32f, px(PixelFormat_2D32f, {0, 0}), PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, inf, nan, 0.75}), {0, nan, nan, 0.75}},
      {E, PixelFormat_RGBA, P{1, 2, 3, 255}, PixelFormat_Alpha8, P{99}, {99}},
      {E, PixelFormat_RGB, P{1, 2, 3}, PixelFormat_Alpha8, P{99}, {99}},
  });
  // A float channel of 0.5 under an 8-bit alpha of 128: the float nearest 0.2490196.
  const auto quarter = Channels(PixelFormat_Float32, Apply(E, PixelFormat_RGBA, P{0, 0, 0, 128}, PixelFormat_Float32,
                                                          Pixel(PixelFormat_Float32, {0.5})));
  EXPECT_NEAR(quarter[0], 0.2490196, 1e-7);
  EXPECT_EQ(float(quarter[0]), float(63.5 / 255.0));
  // 2D32f (0.2, 0.6) modulates by 0.4: the single-precision sum, halved.
  const auto mean = Channels(PixelFormat_Double64, Apply(M, PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.2, 0.6}),
                                                        PixelFormat_Double64, Pixel(PixelFormat_Double64, {1.0})));
  EXPECT_EQ(mean[0], 0.4000000059604645);
  // An alpha-less source multiplies float channels by zero: -0.5 becomes -0.0.
  for (int src : {PixelFormat_RGB, PixelFormat_Float32, PixelFormat_RGB32f, PixelFormat_UInt16}) {
    const P out = Apply(E, src, P(16, 0), PixelFormat_Double64, Pixel(PixelFormat_Double64, {-0.5}));
    EXPECT_EQ(Element<double>(out, 0), 0.0);
    EXPECT_TRUE(std::signbit(Element<double>(out, 0)));
  }
}

TEST(RowOpModulateErase, TransparentFloatAlphaLowersExactlyTheListedValues) {
  // Rule AF with alpha exactly 0: d * 1 * (1/M) * M falls one short for some d.
  const P zero = Pixel(PixelFormat_RGBA32f, {0, 0, 0, 0});
  const std::vector<int> lower8 = testing::ChangedValues(RowOp_Erase, PixelFormat_RGBA32f, zero, PixelFormat_UInt8);
  EXPECT_EQ(lower8, (std::vector<int>{33, 37, 41, 45, 49, 53, 57, 61, 66, 74, 82, 90, 98, 106, 114, 122, 132, 148,
                                      164, 180, 196, 212, 228, 244}));
  const std::vector<int> lower16 = testing::ChangedValues(RowOp_Erase, PixelFormat_RGBA32f, zero, PixelFormat_UInt16);
  ASSERT_EQ(lower16.size(), 88u);
  EXPECT_EQ(lower16.front(), 33);
  EXPECT_EQ(lower16.back(), 62464);
  // RGB565: only green fields fall (33, 37, ... 61), whatever the red and blue fields hold.
  const std::vector<int> changed = testing::ChangedValues(RowOp_Erase, PixelFormat_RGBA32f, zero, PixelFormat_RGB565);
  std::set<int> greens;
  for (int w : changed) greens.insert((w >> 5) & 63);
  EXPECT_EQ(greens, (std::set<int>{33, 37, 41, 45, 49, 53, 57, 61}));
  EXPECT_EQ(changed.size(), 8u * 32 * 32);
  // The same holds for a Float32 or Double64 modulation value of 1.0.
  for (int src : {PixelFormat_Float32, PixelFormat_Double64})
    EXPECT_EQ(testing::ChangedValues(RowOp_Modulate, src, Pixel(src, {1.0}), PixelFormat_UInt8), lower8);
}

}  // namespace
}  // namespace vek::gfx
