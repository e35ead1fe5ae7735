// Copy between the nineteen pixel types: every ordered pair against a reference written straight from
// the conversion tables (colour, alpha and grey views of each source; what each destination takes),
// then the published golden cases.
#include "tests/unit_webcam_service/gfx/rowops/RowTransformTestSupport.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace vek::gfx {
namespace {

using testing::Channels;
using testing::Convert;
using testing::Element;
using testing::FindPixelType;
using testing::Pixel;
using testing::PixelType;
using testing::PixelTypes;

// ---- the reference ---------------------------------------------------------------------------------

int TruncClampedF(float x, double scale) {
  const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  return std::isnan(c) ? 0 : int(double(c) * scale);
}
int TruncClampedD(double x, double scale) {
  const double c = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  return std::isnan(c) ? 0 : int(c * scale);
}
float K8(int v) { return float(v * 0.00392156862745098); }
float K16(int v) { return float(v * 1.5259021896696422e-05); }

struct Views {
  int c8[3] = {}, a8 = 255, c16[3] = {}, a16 = 65535;
  float cF[3] = {}, aF = 1.0f;
  int g8 = 0, g16 = 0;
  float gF32 = 0;
  double gF64 = 0;
};

bool BlueFirst(int code) { return (GetPixelFormatInfo(code).flags & PixelFormatFlag_BlueFirst) != 0; }

Views Read(int code, const uint8_t* p) {
  Views v;
  auto u8 = [p](int i) { return int(p[i]); };
  auto u16 = [p](int i) { uint16_t x; std::memcpy(&x, p + 2 * i, 2); return int(x); };
  auto f32 = [p](int i) { float x; std::memcpy(&x, p + 4 * i, 4); return x; };
  auto setColour8From = [&v](int r, int g, int b) {
    const int c[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) v.c8[i] = c[i];
  };
  switch (code) {
    case PixelFormat_RGBA: case PixelFormat_RGB: case PixelFormat_BGRA: case PixelFormat_BGR: {
      const int r = u8(BlueFirst(code) ? 2 : 0), g = u8(1), b = u8(BlueFirst(code) ? 0 : 2);
      setColour8From(r, g, b);
      const int c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) { v.c16[i] = c[i] * 257; v.cF[i] = K8(c[i]); }
      if (PixelFormatHasAlpha(code)) { v.a8 = u8(3); v.a16 = u8(3) * 257; v.aF = K8(u8(3)); }
      v.g8 = g; v.g16 = g * 257; v.gF32 = float(g) * 0.003921569f; v.gF64 = g * 0.00392156862745098;
      break;
    }
    case PixelFormat_RGBA16: case PixelFormat_RGB16: case PixelFormat_BGRA16: case PixelFormat_BGR16: {
      const int r = u16(BlueFirst(code) ? 2 : 0), g = u16(1), b = u16(BlueFirst(code) ? 0 : 2);
      const int c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) { v.c8[i] = c[i] >> 8; v.c16[i] = c[i]; v.cF[i] = K16(c[i]); }
      if (PixelFormatHasAlpha(code)) { v.a8 = u16(3) >> 8; v.a16 = u16(3); v.aF = K16(u16(3)); }
      v.g8 = g >> 8; v.g16 = g; v.gF32 = float(g) * 1.5259022e-05f; v.gF64 = g * 1.5259021896696422e-05;
      break;
    }
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f: {
      for (int i = 0; i < 3; ++i) {
        v.c8[i] = TruncClampedF(f32(i), 255.0); v.c16[i] = TruncClampedF(f32(i), 65535.0); v.cF[i] = f32(i);
      }
      if (code == PixelFormat_RGBA32f) {
        v.a8 = TruncClampedF(f32(3), 255.0); v.a16 = TruncClampedF(f32(3), 65535.0); v.aF = f32(3);
      }
      v.g8 = v.c8[1]; v.g16 = v.c16[1]; v.gF32 = f32(1); v.gF64 = f32(1);
      break;
    }
    case PixelFormat_RGB565: {
      const int w = u16(0), r = (w >> 8) & 0xF8, g = (w >> 3) & 0xFC, b = (w << 3) & 0xF8;
      setColour8From(r, g, b);
      const int c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) { v.c16[i] = c[i] * 256; v.cF[i] = K8(c[i]); }
      v.a16 = 65280;
      v.g8 = g; v.g16 = g * 256; v.gF32 = float(g / 255.0); v.gF64 = g / 255.0;
      break;
    }
    case PixelFormat_UInt8: case PixelFormat_Alpha8: {
      const int x = u8(0);
      if (code == PixelFormat_UInt8) {
        setColour8From(x, x, x);
        for (int i = 0; i < 3; ++i) { v.c16[i] = x * 256; v.cF[i] = K8(x); }
      } else {
        v.a8 = x; v.a16 = x * 256; v.aF = K8(x);
      }
      v.g8 = x; v.g16 = x * 256; v.gF32 = float(x * 256) / 65535.0f; v.gF64 = (x * 256) / 65535.0;
      break;
    }
    case PixelFormat_UInt16: {
      const int x = u16(0);
      setColour8From(x >> 8, x >> 8, x >> 8);
      for (int i = 0; i < 3; ++i) { v.c16[i] = x; v.cF[i] = K16(x); }
      v.g8 = x >> 8; v.g16 = x; v.gF32 = float(x) / 65535.0f; v.gF64 = x / 65535.0;
      break;
    }
    case PixelFormat_Float32: {
      const float x = f32(0);
      const int c8 = TruncClampedF(x, 255.0), c16 = TruncClampedF(x, 65535.0);
      setColour8From(c8, c8, c8);
      for (int i = 0; i < 3; ++i) { v.c16[i] = c16; v.cF[i] = x; }
      const float clamped = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
      const float single = clamped * 255.0f;
      v.g8 = std::isnan(single) ? 0 : int(single);
      v.g16 = c16; v.gF32 = x; v.gF64 = x;
      break;
    }
    case PixelFormat_Double64: {
      double x;
      std::memcpy(&x, p, 8);
      const int c8 = TruncClampedD(x, 255.0), c16 = TruncClampedD(x, 65535.0);
      setColour8From(c8, c8, c8);
      for (int i = 0; i < 3; ++i) { v.c16[i] = c16; v.cF[i] = float(x); }
      v.g8 = c8; v.g16 = c16; v.gF32 = float(x); v.gF64 = x;
      break;
    }
    case PixelFormat_GreyAlpah32f: {
      const float g = f32(0), a = f32(1);
      setColour8From(TruncClampedF(g, 255.0), 0, 0);
      v.c16[0] = TruncClampedF(g, 65535.0);
      v.cF[0] = g;
      v.a8 = TruncClampedF(a, 255.0); v.a16 = TruncClampedF(a, 65535.0); v.aF = a;
      v.g8 = v.c8[0]; v.g16 = v.c16[0]; v.gF32 = g; v.gF64 = g;
      break;
    }
    case PixelFormat_2D32f: {
      const float c0 = f32(0), c1 = f32(1);
      setColour8From(TruncClampedF(c0, 255.0), TruncClampedF(c1, 255.0), 0);
      v.c16[0] = TruncClampedF(c0, 65535.0); v.c16[1] = TruncClampedF(c1, 65535.0);
      v.cF[0] = c0; v.cF[1] = c1;
      const float sum = c0 + c1;
      const double mean = double(sum) * 0.5;
      v.g8 = TruncClampedD(mean, 255.0); v.g16 = TruncClampedD(mean, 65535.0);
      v.gF32 = float(mean); v.gF64 = double(float(mean));
      break;
    }
    case PixelFormat_GreyAlpah8: {
      const int g = u8(0), a = u8(1);
      setColour8From(g, g, g);
      for (int i = 0; i < 3; ++i) { v.c16[i] = g * 257; v.cF[i] = K8(g); }
      v.a8 = a; v.a16 = a * 257; v.aF = K8(a);
      v.g8 = g; v.g16 = g * 257; v.gF32 = float(g) * 0.003921569f; v.gF64 = g * 0.00392156862745098;
      break;
    }
    default: ADD_FAILURE() << "no views for " << code;
  }
  return v;
}

void Write(int src, int dst, const uint8_t* sp, uint8_t* out) {
  const PixelType& d = *FindPixelType(dst);
  if (src == dst) { std::memcpy(out, sp, d.size); return; }
  const Views v = Read(src, sp);
  auto put8 = [out](int i, int x) { out[i] = uint8_t(x); };
  auto put16 = [out](int i, int x) { const uint16_t y = uint16_t(x); std::memcpy(out + 2 * i, &y, 2); };
  auto putF = [out](int i, float x) { std::memcpy(out + 4 * i, &x, 4); };
  const int ri = BlueFirst(dst) ? 2 : 0, bi = BlueFirst(dst) ? 0 : 2;
  switch (dst) {
    case PixelFormat_RGBA: case PixelFormat_RGB: case PixelFormat_BGRA: case PixelFormat_BGR:
      put8(ri, v.c8[0]); put8(1, v.c8[1]); put8(bi, v.c8[2]);
      if (d.hasAlpha) put8(3, v.a8);
      break;
    case PixelFormat_RGBA16: case PixelFormat_RGB16: case PixelFormat_BGRA16: case PixelFormat_BGR16:
      put16(ri, v.c16[0]); put16(1, v.c16[1]); put16(bi, v.c16[2]);
      if (d.hasAlpha) put16(3, v.a16);
      break;
    case PixelFormat_RGBA32f: case PixelFormat_RGB32f:
      for (int i = 0; i < 3; ++i) putF(i, v.cF[i]);
      if (d.hasAlpha) putF(3, v.aF);
      break;
    case PixelFormat_RGB565: {
      int r = v.c8[0], g = v.c8[1], b = v.c8[2];
      if (src == PixelFormat_Float32 || src == PixelFormat_Double64) r = g = b = v.g8;
      put16(0, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      break;
    }
    case PixelFormat_UInt8: put8(0, v.g8); break;
    case PixelFormat_UInt16: put16(0, v.g16); break;
    case PixelFormat_Float32: putF(0, v.gF32); break;
    case PixelFormat_Double64: std::memcpy(out, &v.gF64, 8); break;
    case PixelFormat_Alpha8: put8(0, v.a8); break;
    case PixelFormat_GreyAlpah8: put8(0, v.g16 >> 8); put8(1, v.a8); break;
    case PixelFormat_GreyAlpah32f: putF(0, v.cF[0]); putF(1, v.aF); break;
    case PixelFormat_2D32f: putF(0, v.cF[0]); putF(1, v.cF[1]); break;
    default: ADD_FAILURE() << "no writer for " << dst;
  }
}

// ---- sample rows -----------------------------------------------------------------------------------

// Every value of the small integer types, random pixels of the wide ones, and for float types the
// values at and beyond the ends of the range, NaN and infinities among random in-range values.
std::vector<uint8_t> SampleRow(const PixelType& t, int& outCount) {
  std::mt19937 random(uint32_t(t.code) * 7919u);
  std::vector<uint8_t> row;
  const int type = GetPixelFormatChannelType(t.code);
  if (t.size <= 2 && type != PixelChannelType_Float32) {
    outCount = t.size == 1 ? 256 : 65536;
    for (int i = 0; i < outCount; ++i)
      for (int b = 0; b < t.size; ++b) row.push_back(uint8_t(i >> (8 * b)));
    return row;
  }
  outCount = 4096;
  if (type == PixelChannelType_UInt8 || type == PixelChannelType_UInt16) {
    for (int i = 0; i < outCount * t.size; ++i) row.push_back(uint8_t(random()));
    return row;
  }
  const double specials[] = {0.0, 1.0, 0.5, 0.999, -0.5, 1.5, 2.0, -1.0, 1.25, 0.1, 0.3, 1e-7,
                             1e30, -1e30, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> inRange(-0.1, 1.1);
  const int channels = GetPixelFormatChannelCount(t.code);
  for (int i = 0; i < outCount; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double x = random() % 3 == 0 ? specials[random() % std::size(specials)] : inRange(random);
      const std::vector<uint8_t> bytes = Pixel(t.code, {x});
      row.insert(row.end(), bytes.begin(), bytes.end());
    }
  }
  return row;
}

TEST(RowOpCopy, EveryPairMatchesTheConversionTables) {
  for (const PixelType& s : PixelTypes()) {
    int count = 0;
    const std::vector<uint8_t> src = SampleRow(s, count);
    for (const PixelType& d : PixelTypes()) {
      SCOPED_TRACE(std::string(GetPixelFormatInfo(s.code).name) + " onto " + GetPixelFormatInfo(d.code).name);
      std::unique_ptr<VirtualRowTransform> copy(CreateRowTransform(s.code, d.code, RowOp_Copy));
      ASSERT_TRUE(copy);
      // The row is followed by canary bytes that must survive.
      std::vector<uint8_t> out(size_t(count) * d.size + 8, 0xCD);
      // Two calls, so both a short run and a run that neither starts nor ends on a block boundary.
      copy->TransformRow(src.data(), out.data(), 5);
      copy->TransformRow(src.data() + 5 * s.size, out.data() + 5 * d.size, count - 5);
      std::vector<uint8_t> expected(d.size);
      int mismatches = 0;
      for (int i = 0; i < count && mismatches < 3; ++i) {
        Write(s.code, d.code, src.data() + size_t(i) * s.size, expected.data());
        if (std::memcmp(expected.data(), out.data() + size_t(i) * d.size, d.size) != 0) {
          ++mismatches;
          ADD_FAILURE() << "pixel " << i;
        }
      }
      for (size_t i = size_t(count) * d.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD);
    }
  }
}

TEST(RowOpCopy, CountOfZeroOrLessTouchesNothing) {
  for (const PixelType& s : PixelTypes())
    for (const PixelType& d : PixelTypes()) {
      std::unique_ptr<VirtualRowTransform> copy(CreateRowTransform(s.code, d.code, RowOp_Copy));
      std::vector<uint8_t> src(64, 0x3C), out(64, 0xCD);
      for (int count : {0, -1, -1000}) copy->TransformRow(src.data(), out.data(), count);
      EXPECT_EQ(out, std::vector<uint8_t>(64, 0xCD)) << s.code << " " << d.code;
    }
}

// ---- golden cases ----------------------------------------------------------------------------------

struct Golden {
  int src;
  std::vector<uint8_t> pixel;
  int dst;
  std::vector<double> expected;  // destination channels in memory order
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double k8 = 0.00392156862745098;
float F(double x) { return float(x); }

TEST(RowOpCopy, GoldenCases) {
  using P = std::vector<uint8_t>;
  const Golden cases[] = {
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {10, 20, 30, 40}), PixelFormat_UInt8, {20}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {10, 20, 30, 40}), PixelFormat_GreyAlpah8, {20, 40}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {10, 20, 30, 40}), PixelFormat_GreyAlpah32f, {0.039215688f, 0.15686275f}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {10, 20, 30, 40}), PixelFormat_RGB565, {0x08A3}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {10, 20, 30, 40}), PixelFormat_RGB, {10, 20, 30}},
      {PixelFormat_BGRA, P{1, 2, 3, 4}, PixelFormat_RGBA, {3, 2, 1, 4}},
      {PixelFormat_RGB, Pixel(PixelFormat_RGB, {9, 8, 7}), PixelFormat_Alpha8, {255}},
      {PixelFormat_RGB, Pixel(PixelFormat_RGB, {10, 20, 30}), PixelFormat_RGBA, {10, 20, 30, 255}},
      {PixelFormat_RGB, Pixel(PixelFormat_RGB, {10, 20, 30}), PixelFormat_RGBA32f, {F(10 * k8), F(20 * k8), F(30 * k8), 1.0}},
      {PixelFormat_RGB, Pixel(PixelFormat_RGB, {128, 255, 1}), PixelFormat_RGBA16, {32896, 65535, 257, 65535}},
      {PixelFormat_RGB, Pixel(PixelFormat_RGB, {255, 255, 255}), PixelFormat_RGBA16, {65535, 65535, 65535, 65535}},
      {PixelFormat_UInt8, P{128}, PixelFormat_UInt16, {32768}},
      {PixelFormat_UInt8, P{255}, PixelFormat_RGBA16, {65280, 65280, 65280, 65535}},
      {PixelFormat_UInt8, P{255}, PixelFormat_Float32, {0.99610895f}},
      {PixelFormat_UInt8, P{255}, PixelFormat_RGBA32f, {1.0, 1.0, 1.0, 1.0}},
      {PixelFormat_UInt8, P{77}, PixelFormat_Alpha8, {255}},
      {PixelFormat_UInt8, P{77}, PixelFormat_GreyAlpah8, {77, 255}},
      {PixelFormat_UInt16, Pixel(PixelFormat_UInt16, {0x1234}), PixelFormat_UInt8, {0x12}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA, {248, 252, 248, 255}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA16, {63488, 64512, 63488, 65280}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0xFFFF}), PixelFormat_RGBA32f, {F(248 * k8), F(252 * k8), F(248 * k8), 1.0}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0xFFFF}), PixelFormat_UInt8, {252}},
      {PixelFormat_RGB565, Pixel(PixelFormat_RGB565, {0x07E0}), PixelFormat_UInt8, {252}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {255, 255, 255, 0}), PixelFormat_RGB565, {0xFFFF}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {7, 3, 7, 0}), PixelFormat_RGB565, {0}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {255, 0, 0, 255}), PixelFormat_UInt8, {0}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {255, 0, 0, 255}), PixelFormat_GreyAlpah8, {0, 255}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {255, 0, 0, 255}), PixelFormat_GreyAlpah32f, {1.0, 1.0}},
      {PixelFormat_RGBA, Pixel(PixelFormat_RGBA, {255, 0, 0, 255}), PixelFormat_2D32f, {1.0, 0.0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {0.5}), PixelFormat_UInt8, {127}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.5}), PixelFormat_UInt8, {255}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {-0.5}), PixelFormat_UInt8, {0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.25}), PixelFormat_RGBA, {255, 255, 255, 255}},
      // Out of range onto colour types clamps like everywhere else (never wraps to 126 or 129).
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.5}), PixelFormat_RGB, {255, 255, 255}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {-0.5}), PixelFormat_RGB, {0, 0, 0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {0.5}), PixelFormat_UInt16, {32767}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {0.5}), PixelFormat_GreyAlpah8, {127, 255}},
      // The 16-bit scale is applied in double: the float nearest 1/65535 stays below 1 (a product in
      // single precision would round it up to 1).
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.52590219e-05}), PixelFormat_UInt16, {0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.0}), PixelFormat_RGB565, {0xFFFF}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {1.5}), PixelFormat_RGBA32f, {1.5, 1.5, 1.5, 1.0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {kNaN}), PixelFormat_UInt8, {0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {kNaN}), PixelFormat_RGBA, {0, 0, 0, 255}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {kNaN}), PixelFormat_RGB, {0, 0, 0}},
      {PixelFormat_Float32, Pixel(PixelFormat_Float32, {kNaN}), PixelFormat_RGB565, {0}},
      {PixelFormat_Double64, Pixel(PixelFormat_Double64, {0.1}), PixelFormat_Float32, {0.1f}},
      {PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {-1.0, 2.0, 0.5, 1.0}), PixelFormat_RGBA, {0, 255, 127, 255}},
      {PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {-1.0, 2.0, 0.5, 1.0}), PixelFormat_Float32, {2.0}},
      {PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {0.0, 0.999, 0.0, 1.0}), PixelFormat_UInt8, {254}},
      {PixelFormat_RGBA32f, Pixel(PixelFormat_RGBA32f, {0.0, 0.999, 0.0, 1.0}), PixelFormat_GreyAlpah8, {255, 255}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.2, 0.4}), PixelFormat_UInt8, {76}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {1.5, 1.5}), PixelFormat_UInt8, {255}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {1.2, 1.2}), PixelFormat_UInt8, {255}},  // clamped, not 50
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {1.2, 1.2}), PixelFormat_RGB, {255, 255, 0}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.8, 0.9}), PixelFormat_UInt8, {216}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.8, 0.9}), PixelFormat_GreyAlpah8, {217, 255}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.5, 1.0}), PixelFormat_RGBA, {127, 255, 0, 255}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.2, 0.4}), PixelFormat_Float32, {0.3f}},
      {PixelFormat_2D32f, Pixel(PixelFormat_2D32f, {0.2, 0.4}), PixelFormat_GreyAlpah32f, {0.2f, 1.0}},
      {PixelFormat_GreyAlpah32f, Pixel(PixelFormat_GreyAlpah32f, {0.5, 1.0}), PixelFormat_RGBA, {127, 0, 0, 255}},
      {PixelFormat_GreyAlpah32f, Pixel(PixelFormat_GreyAlpah32f, {0.5, 1.0}), PixelFormat_UInt8, {127}},
      {PixelFormat_GreyAlpah8, P{128, 200}, PixelFormat_RGBA, {128, 128, 128, 200}},
      {PixelFormat_GreyAlpah8, P{128, 200}, PixelFormat_RGBA16, {32896, 32896, 32896, 51400}},
      {PixelFormat_GreyAlpah8, P{128, 200}, PixelFormat_UInt16, {32896}},
      {PixelFormat_GreyAlpah8, P{100, 50}, PixelFormat_RGBA16, {25700, 25700, 25700, 12850}},
      {PixelFormat_GreyAlpah8, P{100, 50}, PixelFormat_UInt16, {25700}},
      {PixelFormat_GreyAlpah8, P{100, 50}, PixelFormat_RGBA32f, {F(100 * k8), F(100 * k8), F(100 * k8), F(50 * k8)}},
      {PixelFormat_GreyAlpah8, P{100, 50}, PixelFormat_2D32f, {F(100 * k8), F(100 * k8)}},
      {PixelFormat_GreyAlpah8, P{255, 0}, PixelFormat_RGBA32f, {1.0, 1.0, 1.0, 0.0}},
      {PixelFormat_Alpha8, P{77}, PixelFormat_RGBA, {0, 0, 0, 77}},
      {PixelFormat_Alpha8, P{77}, PixelFormat_UInt8, {77}},
      {PixelFormat_Alpha8, P{77}, PixelFormat_GreyAlpah8, {77, 77}},
      {PixelFormat_Alpha8, P{77}, PixelFormat_2D32f, {0.0, 0.0}},
      {PixelFormat_Alpha8, P{255}, PixelFormat_RGBA16, {0, 0, 0, 65280}},
      {PixelFormat_Alpha8, P{200}, PixelFormat_UInt16, {51200}},
      {PixelFormat_Alpha8, P{200}, PixelFormat_RGBA32f, {0, 0, 0, F(200 * k8)}},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(std::string(GetPixelFormatInfo(c.src).name) + " onto " + GetPixelFormatInfo(c.dst).name);
    const std::vector<double> got = Channels(c.dst, Convert(c.src, c.dst, c.pixel));
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << "channel " << i;
  }
  // NaN stays NaN in float destinations.
  EXPECT_TRUE(std::isnan(Channels(PixelFormat_RGBA32f, Convert(PixelFormat_Float32, PixelFormat_RGBA32f,
                                                             Pixel(PixelFormat_Float32, {kNaN})))[0]));
}

// The full-size grey of every camera frame: the green byte of each 8-bit colour pixel, whatever the
// order, on widths around the vector blocks, starting at an odd byte, nothing written past the row.
TEST(RowOpCopy, EightBitColourOntoGreyTakesTheGreenOnOddWidths) {
  std::mt19937 random(120);
  for (int code : {PixelFormat_RGB, PixelFormat_BGR, PixelFormat_RGBA, PixelFormat_BGRA}) {
    const int size = FindPixelType(code)->size;
    std::unique_ptr<VirtualRowTransform> t(CreateRowTransform(code, PixelFormat_UInt8, 0));
    ASSERT_TRUE(t);
    for (int width : {1, 31, 32, 33, 63, 65, 97, 1281}) {
      std::vector<uint8_t> src(size_t(width) * size + 1);
      for (uint8_t& b : src) b = uint8_t(random());
      std::vector<uint8_t> out(size_t(width) + 2, 0xCD);
      t->TransformRow(src.data() + 1, out.data() + 1, width);
      ASSERT_EQ(out[0], 0xCD);
      ASSERT_EQ(out[size_t(width) + 1], 0xCD) << "code " << code << " width " << width;
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(out[size_t(x) + 1], src[1 + size_t(x) * size + 1]) << "code " << code << " width " << width << " x " << x;
    }
  }
}

TEST(RowOpCopy, RoundTrips) {
  // Every 8-bit value survives RGBA32f; UInt8 through Float32 comes back one lower (65280/65535).
  for (int v = 0; v < 256; ++v) {
    const std::vector<uint8_t> rgba = {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(v)};
    EXPECT_EQ(Convert(PixelFormat_RGBA32f, PixelFormat_RGBA, Convert(PixelFormat_RGBA, PixelFormat_RGBA32f, rgba)), rgba);
    const std::vector<uint8_t> back =
        Convert(PixelFormat_Float32, PixelFormat_UInt8, Convert(PixelFormat_UInt8, PixelFormat_Float32, {uint8_t(v)}));
    EXPECT_EQ(back[0], v == 0 ? 0 : v - 1);
  }
  // 16-bit values through RGBA32f: 1 gives 0, 256 gives 255, 65535 stays.
  for (auto [in, out] : {std::pair{1, 0}, {256, 255}, {65535, 65535}}) {
    const std::vector<uint8_t> px = Pixel(PixelFormat_RGBA16, {double(in), 0, 0, 65535});
    const auto back = Convert(PixelFormat_RGBA32f, PixelFormat_RGBA16, Convert(PixelFormat_RGBA16, PixelFormat_RGBA32f, px));
    EXPECT_EQ(Element<uint16_t>(back, 0), out) << in;
  }
}

}  // namespace
}  // namespace vek::gfx
