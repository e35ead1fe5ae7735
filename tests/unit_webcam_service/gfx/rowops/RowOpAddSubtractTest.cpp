// Add (op 4) and Subtract (op 5): every ordered pair against a reference written from the role,
// scale and channel tables, then the golden cases of both descriptions.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vek::gfx {
namespace {

using testing::Apply;
using testing::Channels;
using testing::Pixel;
using testing::PixelType;
using testing::PixelTypes;
using P = std::vector<uint8_t>;

constexpr double k8 = 0.00392156862745098, k16 = 1.5259021896696422e-05;

// ---- the reference ---------------------------------------------------------------------------------

enum Domain { kInt8, kInt16, kSingle, kReal };

struct Role {
  bool present = false;
  double v = 0;
};

struct Source {
  Domain domain;
  Role r, g, b, a, grey;
};

Source ReadSource(int code, const uint8_t* p) {
  auto u16 = [p](int i) { uint16_t x; std::memcpy(&x, p + 2 * i, 2); return double(x); };
  auto f32 = [p](int i) { float x; std::memcpy(&x, p + 4 * i, 4); return x; };
  auto on = [](double v) { return Role{true, v}; };
  const Role none;
  switch (code) {
    case PixelFormat_RGBA: return {kInt8, on(p[0]), on(p[1]), on(p[2]), on(p[3]), on(p[1])};
    case PixelFormat_BGRA: return {kInt8, on(p[2]), on(p[1]), on(p[0]), on(p[3]), on(p[1])};
    case PixelFormat_RGB: return {kInt8, on(p[0]), on(p[1]), on(p[2]), none, on(p[1])};
    case PixelFormat_BGR: return {kInt8, on(p[2]), on(p[1]), on(p[0]), none, on(p[1])};
    case PixelFormat_RGBA16: return {kInt16, on(u16(0)), on(u16(1)), on(u16(2)), on(u16(3)), on(u16(1))};
    case PixelFormat_BGRA16: return {kInt16, on(u16(2)), on(u16(1)), on(u16(0)), on(u16(3)), on(u16(1))};
    case PixelFormat_RGB16: return {kInt16, on(u16(0)), on(u16(1)), on(u16(2)), none, on(u16(1))};
    case PixelFormat_BGR16: return {kInt16, on(u16(2)), on(u16(1)), on(u16(0)), none, on(u16(1))};
    case PixelFormat_RGB565: {
      const int w = int(u16(0));
      const double g = ((w >> 5) & 63) << 2;
      return {kInt8, on(((w >> 11) & 31) << 3), on(g), on((w & 31) << 3), none, on(g)};
    }
    case PixelFormat_UInt8: return {kInt8, on(p[0]), on(p[0]), on(p[0]), none, on(p[0])};
    case PixelFormat_UInt16: return {kInt16, on(u16(0)), on(u16(0)), on(u16(0)), none, on(u16(0))};
    case PixelFormat_Alpha8: return {kInt8, none, none, none, on(p[0]), on(p[0])};
    // The grey of a GreyAlpah8 source meets red, green and blue alike.
    case PixelFormat_GreyAlpah8: return {kInt8, on(p[0]), on(p[0]), on(p[0]), on(p[1]), on(p[0])};
    case PixelFormat_Float32: return {kSingle, on(f32(0)), on(f32(0)), on(f32(0)), none, on(f32(0))};
    case PixelFormat_Double64: {
      double x;
      std::memcpy(&x, p, 8);
      return {kReal, on(x), on(x), on(x), none, on(x)};
    }
    case PixelFormat_RGBA32f: return {kReal, on(f32(0)), on(f32(1)), on(f32(2)), on(f32(3)), on(f32(1))};
    case PixelFormat_RGB32f: return {kReal, on(f32(0)), on(f32(1)), on(f32(2)), none, on(f32(1))};
    case PixelFormat_GreyAlpah32f: return {kReal, on(f32(0)), none, none, on(f32(1)), on(f32(0))};
    case PixelFormat_2D32f: {
      const float sum = f32(0) + f32(1);
      return {kReal, on(f32(0)), on(f32(1)), none, none, on(double(sum) * 0.5)};
    }
  }
  ADD_FAILURE() << "no source " << code;
  return {};
}

// Truncation toward zero; a NaN gives 0 and values beyond the 32-bit range saturate at its ends.
int64_t Trunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483648LL;
  return int64_t(x);
}

// A source value in the scale of an integer channel of maximum m.
int64_t IntScale(const Source& s, double v, int64_t m) {
  switch (s.domain) {
    case kInt8: return m == 255 ? int64_t(v) : int64_t(v) * 65535 / 255;
    case kInt16: return m == 65535 ? int64_t(v) : int64_t(v) * 255 / 65535;
    case kSingle: return Trunc(double(float(v) * float(m)));
    case kReal: break;
  }
  return Trunc(v * double(m));
}

double RealScale(const Source& s, double v) { return s.domain == kInt8 ? v * k8 : s.domain == kInt16 ? v * k16 : v; }

void AddSubtract(int op, int srcCode, const uint8_t* sp, int dstCode, uint8_t* dp) {
  const Source s = ReadSource(srcCode, sp);
  const bool sub = op == RowOp_Subtract;
  auto intC = [&](int64_t d, const Role& role, int64_t m) {
    if (!role.present) return d;
    const int64_t u = IntScale(s, role.v, m), r = sub ? d - u : d + u;
    return r < 0 ? 0 : r > m ? m : r;
  };
  auto floatC = [&](float d, const Role& role) {
    if (!role.present) return d;
    const double u = RealScale(s, role.v);
    return float(sub ? double(d) - u : double(d) + u);
  };
  auto get16 = [dp](int i) { uint16_t x; std::memcpy(&x, dp + 2 * i, 2); return int64_t(x); };
  auto set16 = [dp](int i, int64_t v) { const uint16_t x = uint16_t(v); std::memcpy(dp + 2 * i, &x, 2); };
  auto getF = [dp](int i) { float x; std::memcpy(&x, dp + 4 * i, 4); return x; };
  auto setF = [dp](int i, float v) { std::memcpy(dp + 4 * i, &v, 4); };
  const bool blueFirst = (GetPixelFormatInfo(dstCode).flags & PixelFormatFlag_BlueFirst) != 0;
  const int pos[3] = {blueFirst ? 2 : 0, 1, blueFirst ? 0 : 2};
  const Role* colour[3] = {&s.r, &s.g, &s.b};
  switch (dstCode) {
    case PixelFormat_RGBA: case PixelFormat_BGRA: case PixelFormat_RGB: case PixelFormat_BGR:
      for (int c = 0; c < 3; ++c) dp[pos[c]] = uint8_t(intC(dp[pos[c]], *colour[c], 255));
      if (PixelFormatHasAlpha(dstCode)) dp[3] = uint8_t(intC(dp[3], s.a, 255));
      break;
    case PixelFormat_RGBA16: case PixelFormat_BGRA16: case PixelFormat_RGB16: case PixelFormat_BGR16:
      for (int c = 0; c < 3; ++c) set16(pos[c], intC(get16(pos[c]), *colour[c], 65535));
      if (PixelFormatHasAlpha(dstCode)) set16(3, intC(get16(3), s.a, 65535));
      break;
    case PixelFormat_RGB565: {
      const int64_t w = get16(0);
      const int64_t r = intC(((w >> 11) & 31) << 3, s.r, 255);
      const int64_t g = intC(((w >> 5) & 63) << 2, s.g, 255);
      const int64_t b = intC((w & 31) << 3, s.b, 255);
      set16(0, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      break;
    }
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f:
      for (int c = 0; c < 3; ++c) setF(c, floatC(getF(c), *colour[c]));
      if (dstCode == PixelFormat_RGBA32f) setF(3, floatC(getF(3), s.a));
      break;
    case PixelFormat_2D32f: setF(0, floatC(getF(0), s.r)); setF(1, floatC(getF(1), s.g)); break;
    case PixelFormat_UInt8: dp[0] = uint8_t(intC(dp[0], s.grey, 255)); break;
    case PixelFormat_UInt16: set16(0, intC(get16(0), s.grey, 65535)); break;
    case PixelFormat_Float32: {
      const float u = float(RealScale(s, s.grey.v));
      setF(0, sub ? getF(0) - u : getF(0) + u);
      break;
    }
    case PixelFormat_Double64: {
      double d;
      std::memcpy(&d, dp, 8);
      const double u = RealScale(s, s.grey.v);
      d = sub ? d - u : d + u;
      std::memcpy(dp, &d, 8);
      break;
    }
    case PixelFormat_Alpha8: dp[0] = uint8_t(intC(dp[0], s.a, 255)); break;
    case PixelFormat_GreyAlpah8:
      dp[0] = uint8_t(intC(dp[0], s.grey, 255));
      dp[1] = uint8_t(intC(255, s.a, 255));  // from full, whatever the alpha was
      break;
    case PixelFormat_GreyAlpah32f:
      setF(0, floatC(getF(0), s.grey));
      setF(1, floatC(1.0f, s.a));
      break;
    default: ADD_FAILURE() << "no destination " << dstCode;
  }
}

// ---- every pair --------------------------------------------------------------------------------------

class AddPairs : public ::testing::TestWithParam<int> {};

TEST_P(AddPairs, EveryPairMatchesTheTables) {
  const int op = GetParam();
  testing::ExpectEveryPairFollows(
      op, [op](int s, const uint8_t* sp, int d, uint8_t* dp) { AddSubtract(op, s, sp, d, dp); }, uint32_t(op) * 104729u, true);
}

INSTANTIATE_TEST_SUITE_P(AddAndSubtract, AddPairs, ::testing::Values(RowOp_Add, RowOp_Subtract));

// The pairs left no channel to rewrite do nothing at all: neither row is read or written.
TEST(RowOpAddSubtract, PairsWithNothingToRewriteTouchNeitherRow) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* sealed = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(sealed, MAP_FAILED);
  std::vector<std::pair<int, int>> pairs;
  for (const PixelType& s : PixelTypes())
    if (!s.hasAlpha) pairs.emplace_back(s.code, PixelFormat_Alpha8);
  for (int d : {PixelFormat_RGB, PixelFormat_BGR, PixelFormat_RGB16, PixelFormat_BGR16, PixelFormat_RGB565,
                PixelFormat_RGB32f, PixelFormat_2D32f})
    pairs.emplace_back(PixelFormat_Alpha8, d);
  ASSERT_EQ(pairs.size(), 18u);
  for (auto [s, d] : pairs)
    for (int op : {RowOp_Add, RowOp_Subtract}) {
      std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(s, d, op));
      t->TransformRow(sealed, sealed, 64);
    }
  munmap(sealed, page);
}

// ---- golden cases ------------------------------------------------------------------------------------

TEST(RowOpAddSubtract, GoldenCases) {
  constexpr int A = RowOp_Add, S = RowOp_Subtract;
  const auto px = [](int code, std::initializer_list<double> c) { return Pixel(code, c); };
  testing::ExpectGoldenCases({
      {A, PixelFormat_RGBA, P{100, 100, 100, 200}, PixelFormat_RGBA, P{200, 100, 50, 128}, {255, 200, 150, 255}},
      {S, PixelFormat_RGBA, P{100, 100, 100, 200}, PixelFormat_RGBA, P{200, 100, 50, 128}, {100, 0, 0, 0}},
      {A, PixelFormat_RGBA, P{1, 2, 3, 4}, PixelFormat_BGRA, P{10, 20, 30, 40}, {13, 22, 31, 44}},
      {A, PixelFormat_RGB, P{10, 20, 30}, PixelFormat_RGBA, P{1, 2, 3, 4}, {11, 22, 33, 4}},
      {S, PixelFormat_RGB, P{10, 20, 30}, PixelFormat_RGBA, P{100, 100, 100, 4}, {90, 80, 70, 4}},
      {A, PixelFormat_RGBA, P{1, 2, 3, 200}, PixelFormat_RGB, P{10, 20, 30}, {11, 22, 33}},
      {A, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {32768, 256, 65535, 65535}), PixelFormat_RGBA, P{0, 0, 0, 0}, {127, 0, 255, 255}},
      {A, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {0, 32768, 0, 0}), PixelFormat_UInt8, P{0}, {127}},
      {A, PixelFormat_UInt16, px(PixelFormat_UInt16, {65534}), PixelFormat_UInt8, P{0}, {254}},
      {A, PixelFormat_UInt8, P{128}, PixelFormat_UInt16, px(PixelFormat_UInt16, {0}), {32896}},
      {A, PixelFormat_UInt8, P{1}, PixelFormat_UInt16, px(PixelFormat_UInt16, {0}), {257}},
      {A, PixelFormat_UInt8, P{255}, PixelFormat_RGBA16, P(8, 0), {65535, 65535, 65535, 0}},
      {A, PixelFormat_Alpha8, P{255}, PixelFormat_RGBA16, P(8, 0), {0, 0, 0, 65535}},
      {A, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA16, P(8, 0), {63736, 64764, 63736, 0}},
      {A, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xF800}), PixelFormat_RGB16, P(6, 0), {63736, 0, 0}},
      {A, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {40000, 1, 2, 3}), PixelFormat_RGBA16, px(PixelFormat_RGBA16, {40000, 65535, 0, 0}), {65535, 65535, 2, 3}},
      {S, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {40000, 1, 2, 3}), PixelFormat_RGBA16, px(PixelFormat_RGBA16, {30000, 65535, 0, 0}), {0, 65534, 0, 0}},
      {A, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {1.5, -0.5, 0.5, 0.25}), PixelFormat_RGBA, P{100, 100, 100, 100}, {255, 0, 227, 163}},
      {S, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {1.5, -0.5, 0.5, 0.25}), PixelFormat_RGBA, P{100, 100, 100, 100}, {0, 227, 0, 37}},
      {S, PixelFormat_Float32, px(PixelFormat_Float32, {-0.5}), PixelFormat_UInt8, P{100}, {227}},
      {A, PixelFormat_Float32, px(PixelFormat_Float32, {0.5}), PixelFormat_RGBA, P{0, 0, 0, 0}, {127, 127, 127, 0}},
      {A, PixelFormat_Double64, px(PixelFormat_Double64, {0.5}), PixelFormat_UInt16, px(PixelFormat_UInt16, {0}), {32767}},
      {A, PixelFormat_Double64, px(PixelFormat_Double64, {-5.0}), PixelFormat_RGB, P{255, 9, 0}, {0, 0, 0}},
      {A, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {-0.2, 1.0, 0.5, 0}), PixelFormat_RGB, P{100, 0, 0}, {49, 255, 127}},
      {A, PixelFormat_RGBA, P{255, 0, 0, 255}, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, 0.5, 0.5, 0.5}), {1.5, 0.5, 0.5, 1.5}},
      {S, PixelFormat_RGBA, P{255, 0, 0, 255}, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, 0.5, 0.5, 0.5}), {-0.5, 0.5, 0.5, -0.5}},
      {A, PixelFormat_UInt8, P{255}, PixelFormat_Float32, px(PixelFormat_Float32, {0.5}), {1.5}},
      {S, PixelFormat_UInt8, P{255}, PixelFormat_Float32, px(PixelFormat_Float32, {0.5}), {-0.5}},
      {A, PixelFormat_RGB, P{255, 255, 255}, PixelFormat_RGB32f, px(PixelFormat_RGB32f, {0.25, 0.25, 0.25}), {1.25, 1.25, 1.25}},
      {A, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.5, 0.75, 1.5, -0.25}), PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.75, 0.5, 0.25, 0.0}), {1.25, 1.25, 1.75, -0.25}},
      {A, PixelFormat_Alpha8, P{100}, PixelFormat_RGBA, P{10, 20, 30, 40}, {10, 20, 30, 140}},
      {A, PixelFormat_Alpha8, P{100}, PixelFormat_RGB, P{10, 20, 30}, {10, 20, 30}},
      {A, PixelFormat_Alpha8, P{100}, PixelFormat_UInt8, P{50}, {150}},
      {S, PixelFormat_Alpha8, P{100}, PixelFormat_UInt8, P{50}, {0}},
      {S, PixelFormat_Alpha8, P{99}, PixelFormat_UInt8, P{100}, {1}},
      {A, PixelFormat_Alpha8, P{100}, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.5, 0.25}), {0.5, 0.25}},
      {A, PixelFormat_RGBA, P{1, 2, 3, 40}, PixelFormat_Alpha8, P{100}, {140}},
      {S, PixelFormat_RGB, P{1, 2, 3}, PixelFormat_Alpha8, P{100}, {100}},
      {A, PixelFormat_UInt8, P{9}, PixelFormat_Alpha8, P{100}, {100}},
      {A, PixelFormat_RGBA, P{10, 20, 30, 40}, PixelFormat_UInt8, P{1}, {21}},
      {A, PixelFormat_RGB, P{10, 20, 30}, PixelFormat_UInt8, P{5}, {25}},
      {A, PixelFormat_UInt8, P{10}, PixelFormat_RGB, P{1, 2, 3}, {11, 12, 13}},
      {A, PixelFormat_RGB565, px(PixelFormat_RGB565, {0x07E0}), PixelFormat_UInt8, P{0}, {252}},
      {A, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.5, 0.25}), PixelFormat_RGBA, P{10, 20, 30, 40}, {137, 83, 30, 40}},
      {A, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.5, 0.25}), PixelFormat_UInt8, P{10}, {105}},
      {A, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.2, 0.4}), PixelFormat_UInt8, P{0}, {76}},
      {S, PixelFormat_2D32f, px(PixelFormat_2D32f, {0.25, 0.75}), PixelFormat_UInt8, P{200}, {73}},
      {A, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.5, 0.5}), PixelFormat_RGBA, P{10, 20, 30, 40}, {137, 20, 30, 167}},
      {A, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.4, 0.0}), PixelFormat_BGR, P{10, 10, 10}, {10, 10, 112}},
      // The grey of a GreyAlpah8 source meets red, green and blue, not red alone.
      {A, PixelFormat_GreyAlpah8, P{50, 60}, PixelFormat_RGBA, P{10, 20, 30, 40}, {60, 70, 80, 100}},
      {A, PixelFormat_GreyAlpah8, P{50, 60}, PixelFormat_RGB, P{1, 2, 3}, {51, 52, 53}},
      {S, PixelFormat_GreyAlpah8, P{50, 60}, PixelFormat_BGRA, P{100, 100, 100, 100}, {50, 50, 50, 40}},
      {A, PixelFormat_GreyAlpah8, P{50, 60}, PixelFormat_UInt8, P{10}, {60}},
      {S, PixelFormat_GreyAlpah8, P{50, 60}, PixelFormat_UInt8, P{100}, {50}},
      {A, PixelFormat_RGBA, P{10, 20, 30, 40}, PixelFormat_GreyAlpah8, P{50, 60}, {70, 255}},
      {S, PixelFormat_RGBA, P{10, 20, 30, 40}, PixelFormat_GreyAlpah8, P{50, 60}, {30, 215}},
      {A, PixelFormat_UInt8, P{20}, PixelFormat_GreyAlpah8, P{100, 0}, {120, 255}},
      {A, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, -0.5}), PixelFormat_GreyAlpah8, P{0, 9}, {0, 128}},
      {S, PixelFormat_RGB, P{5, 40, 7}, PixelFormat_GreyAlpah8, P{100, 30}, {60, 255}},
      {S, PixelFormat_RGBA, P{5, 40, 7, 200}, PixelFormat_GreyAlpah8, P{100, 30}, {60, 55}},
      {A, PixelFormat_RGB, P{10, 20, 30}, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.25, 0.3}), {float(0.25 + 20 * k8), 1.0}},
      {S, PixelFormat_RGB, P{10, 20, 30}, PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.25, 0.3}), {float(0.25 - 20 * k8), 1.0}},
      {A, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0, 0, 0, 0.5}), PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0, 0.3}), {0, 1.5}},
      {S, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.1, 0.25, 0.3, 0.75}), PixelFormat_GreyAlpah32f, px(PixelFormat_GreyAlpah32f, {0.5, 0.9}), {0.25, 0.25}},
      {A, PixelFormat_RGBA, P{7, 3, 7, 0}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0}), {0}},
      {A, PixelFormat_RGB, P{7, 3, 7}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0}), {0}},
      {A, PixelFormat_RGBA, P{8, 4, 8, 0}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0}), {0x0821}},
      {S, PixelFormat_RGBA, P{8, 4, 8, 0}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0xF7DE}},
      {A, PixelFormat_RGBA, P{0, 0, 0, 255}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0xFFFF}},
      {A, PixelFormat_RGB565, px(PixelFormat_RGB565, {0x8410}), PixelFormat_RGB565, px(PixelFormat_RGB565, {0x8410}), {0xFFFF}},
      {S, PixelFormat_RGB, P{8, 4, 9}, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), {0xF7DD}},
      {S, PixelFormat_RGBA, P{20, 100, 5, 55}, PixelFormat_BGRA, P{30, 200, 10, 255}, {25, 100, 0, 200}},
      {S, PixelFormat_RGB, P{1, 0, 255}, PixelFormat_RGB16, px(PixelFormat_RGB16, {300, 65535, 65535}), {43, 65535, 0}},
      {S, PixelFormat_RGBA16, px(PixelFormat_RGBA16, {65535, 256, 257, 0}), PixelFormat_RGBA, P{255, 10, 10, 7}, {0, 10, 9, 7}},
      {S, PixelFormat_RGBA32f, px(PixelFormat_RGBA32f, {0.999, -0.5, 1.5, 0.2}), PixelFormat_RGBA, P{255, 100, 100, 100}, {1, 227, 0, 49}},
      {S, PixelFormat_Float32, px(PixelFormat_Float32, {0.2}), PixelFormat_UInt8, P{100}, {49}},
      {S, PixelFormat_RGB565, px(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA16, px(PixelFormat_RGBA16, {65535, 65535, 65535, 5}), {1799, 771, 1799, 5}},
      {S, PixelFormat_Alpha8, P{99}, PixelFormat_RGB, P{1, 2, 3}, {1, 2, 3}},
      {A, PixelFormat_Alpha8, P{99}, PixelFormat_RGB16, px(PixelFormat_RGB16, {1, 2, 3}), {1, 2, 3}},
  });
  // Values known only to a few digits.
  const auto plus = Channels(PixelFormat_GreyAlpah32f, Apply(A, PixelFormat_RGBA, P{10, 20, 30, 100}, PixelFormat_GreyAlpah32f,
                                                           Pixel(PixelFormat_GreyAlpah32f, {0.25, 0.5})));
  EXPECT_NEAR(plus[0], 0.32843137, 1e-7);
  EXPECT_NEAR(plus[1], 1.3921568, 1e-6);
  const auto minus = Channels(PixelFormat_GreyAlpah32f, Apply(S, PixelFormat_RGBA, P{10, 20, 30, 100}, PixelFormat_GreyAlpah32f,
                                                            Pixel(PixelFormat_GreyAlpah32f, {0.25, 0.5})));
  EXPECT_NEAR(minus[0], 0.17156863, 1e-7);
  EXPECT_NEAR(minus[1], 0.60784316, 1e-7);
  const auto half = Channels(PixelFormat_RGBA32f, Apply(S, PixelFormat_RGBA16, Pixel(PixelFormat_RGBA16, {65535, 32768, 0, 0}),
                                                       PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {1, 1, 1, 1})));
  EXPECT_EQ(half[0], 0.0);
  EXPECT_NEAR(half[1], 0.49999237, 1e-8);
  EXPECT_EQ(half[2], 1.0);
  EXPECT_EQ(half[3], 1.0);
  // NaN and out-of-range float sources stay defined on integer channels: NaN adds nothing, huge
  // values saturate.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Apply(A, PixelFormat_Double64, Pixel(PixelFormat_Double64, {nan}), PixelFormat_UInt8, P{77}), P{77});
  EXPECT_EQ(Apply(A, PixelFormat_Float32, Pixel(PixelFormat_Float32, {1e30}), PixelFormat_UInt8, P{77}), P{255});
  EXPECT_EQ(Apply(S, PixelFormat_Float32, Pixel(PixelFormat_Float32, {1e30}), PixelFormat_UInt8, P{77}), P{0});
}

}  // namespace
}  // namespace vek::gfx
