// Row conversion between the packed pixel types: all 18 x 21 pairs at steps 1 and 3 against a
// reference written cell by cell from the conversion tables, the published edge cases, and what
// ConvertRow does around the routines.
#include "unit_webcam_service/gfx/rowops/RowConversion.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- the reference -----------------------------------------------------------------------------

enum class K { C8, C16, CF, GA8, GA32F, TwoD, U8, A8, U16, F32, F64, W565 };

struct SourceType {
  int code;
  K kind;
  int size;
  int r, g, b, a;  // element positions, -1 when absent
};

const std::vector<SourceType>& Sources() {
  static const std::vector<SourceType> s = {
      {PixelFormat_RGBA, K::C8, 4, 0, 1, 2, 3},        {PixelFormat_RGB, K::C8, 3, 0, 1, 2, -1},
      {PixelFormat_BGRA, K::C8, 4, 2, 1, 0, 3},        {PixelFormat_BGR, K::C8, 3, 2, 1, 0, -1},
      {PixelFormat_RGBA16, K::C16, 8, 0, 1, 2, 3},     {PixelFormat_RGB16, K::C16, 6, 0, 1, 2, -1},
      {PixelFormat_BGRA16, K::C16, 8, 2, 1, 0, 3},     {PixelFormat_BGR16, K::C16, 6, 2, 1, 0, -1},
      {PixelFormat_RGBA32f, K::CF, 16, 0, 1, 2, 3},    {PixelFormat_RGB32f, K::CF, 12, 0, 1, 2, -1},
      {PixelFormat_BGRA32f, K::CF, 16, 2, 1, 0, 3},    {PixelFormat_BGR32f, K::CF, 12, 2, 1, 0, -1},
      {PixelFormat_GreyAlpah8, K::GA8, 2, 0, -1, -1, 1}, {PixelFormat_GreyAlpah32f, K::GA32F, 8, 0, -1, -1, 1},
      {PixelFormat_2D32f, K::TwoD, 8, 0, 1, -1, -1},   {PixelFormat_UInt8, K::U8, 1, 0, -1, -1, -1},
      {PixelFormat_Alpha8, K::A8, 1, -1, -1, -1, 0},   {PixelFormat_UInt16, K::U16, 2, 0, -1, -1, -1},
      {PixelFormat_Float32, K::F32, 4, 0, -1, -1, -1}, {PixelFormat_Double64, K::F64, 8, 0, -1, -1, -1},
      {PixelFormat_RGB565, K::W565, 2, -1, -1, -1, -1},
  };
  return s;
}

using Routine = bool (*)(void*, const void*, int, int, int);
struct Destination {
  int code;
  Routine routine;
  int size;
};

const std::vector<Destination>& Destinations() {
  static const std::vector<Destination> d = {
      {PixelFormat_BGRA, ConvertRowToBGRA, 4},         {PixelFormat_BGR, ConvertRowToBGR, 3},
      {PixelFormat_RGBA, ConvertRowToRGBA, 4},         {PixelFormat_RGB, ConvertRowToRGB, 3},
      {PixelFormat_BGRA16, ConvertRowToBGRA16, 8},     {PixelFormat_BGR16, ConvertRowToBGR16, 6},
      {PixelFormat_RGBA16, ConvertRowToRGBA16, 8},     {PixelFormat_RGB16, ConvertRowToRGB16, 6},
      {PixelFormat_BGRA32f, ConvertRowToBGRA32f, 16},  {PixelFormat_BGR32f, ConvertRowToBGR32f, 12},
      {PixelFormat_RGBA32f, ConvertRowToRGBA32f, 16},  {PixelFormat_RGB32f, ConvertRowToRGB32f, 12},
      {PixelFormat_UInt8, ConvertRowToUInt8, 1},       {PixelFormat_Alpha8, ConvertRowToAlpha8, 1},
      {PixelFormat_UInt16, ConvertRowToUInt16, 2},     {PixelFormat_Float32, ConvertRowToFloat32, 4},
      {PixelFormat_Double64, ConvertRowToDouble64, 8}, {PixelFormat_RGB565, ConvertRowToRGB565, 2},
  };
  return d;
}

template <class T>
T At(const uint8_t* p, int i) {
  T v;
  std::memcpy(&v, p + i * int(sizeof(T)), sizeof(T));
  return v;
}
template <class T>
void Put(uint8_t* p, int i, T v) {
  std::memcpy(p + i * int(sizeof(T)), &v, sizeof(T));
}

// Clamped to 0..1 (NaN gives 0), scaled in double, truncated.
int Scaled(double x, double scale) {
  if (std::isnan(x)) return 0;
  return int((x < 0 ? 0.0 : x > 1 ? 1.0 : x) * scale);
}
int C255(double x) { return Scaled(x, 255.0); }
int C65535(double x) { return Scaled(x, 65535.0); }
float ToF8(int v) { return float(v * 0.00392156862745098); }
float ToF16(int v) { return float(v * 1.5259021896696422e-05); }
int R565(uint16_t w) { return (w >> 8) & 0xF8; }
int G565(uint16_t w) { return (w >> 3) & 0xFC; }
int B565(uint16_t w) { return (w << 3) & 0xF8; }

// Red, green, blue and alpha of the colour table, at one destination depth.
struct Colour {
  int i[4];
  float f[4];
};

enum class Depth { Eight, Sixteen, Float };

Colour ColourOf(const SourceType& s, const uint8_t* p, Depth d) {
  Colour c{};
  auto set = [&c](int r, int g, int b, int a) { c.i[0] = r, c.i[1] = g, c.i[2] = b, c.i[3] = a; };
  auto setf = [&c](float r, float g, float b, float a) { c.f[0] = r, c.f[1] = g, c.f[2] = b, c.f[3] = a; };
  switch (s.kind) {
    case K::C8: {
      const int r = p[s.r], g = p[s.g], b = p[s.b], a = s.a >= 0 ? p[s.a] : -1;
      if (d == Depth::Eight) set(r, g, b, a >= 0 ? a : 255);
      if (d == Depth::Sixteen) set(r * 257, g * 257, b * 257, a >= 0 ? a * 257 : 65535);
      if (d == Depth::Float) setf(ToF8(r), ToF8(g), ToF8(b), a >= 0 ? ToF8(a) : 1.0f);
      break;
    }
    case K::C16: {
      const int r = At<uint16_t>(p, s.r), g = At<uint16_t>(p, s.g), b = At<uint16_t>(p, s.b);
      const int a = s.a >= 0 ? At<uint16_t>(p, s.a) : -1;
      if (d == Depth::Eight) set(r >> 8, g >> 8, b >> 8, a >= 0 ? a >> 8 : 255);
      if (d == Depth::Sixteen) set(r, g, b, a >= 0 ? a : 65535);
      if (d == Depth::Float) setf(ToF16(r), ToF16(g), ToF16(b), a >= 0 ? ToF16(a) : 1.0f);
      break;
    }
    case K::CF: {
      const float r = At<float>(p, s.r), g = At<float>(p, s.g), b = At<float>(p, s.b);
      const bool hasA = s.a >= 0;
      const float a = hasA ? At<float>(p, s.a) : 1.0f;
      if (d == Depth::Eight) set(C255(r), C255(g), C255(b), hasA ? C255(a) : 255);
      if (d == Depth::Sixteen) set(C65535(r), C65535(g), C65535(b), hasA ? C65535(a) : 65535);
      if (d == Depth::Float) setf(r, g, b, a);
      break;
    }
    case K::GA8: {
      const int g = p[0], a = p[1];
      if (d == Depth::Eight) set(g, g, g, a);
      if (d == Depth::Sixteen) set(g * 257, g * 257, g * 257, a * 257);
      if (d == Depth::Float) setf(ToF8(g), ToF8(g), ToF8(g), ToF8(a));
      break;
    }
    case K::GA32F: {  // red only
      const float v = At<float>(p, 0), a = At<float>(p, 1);
      if (d == Depth::Eight) set(C255(v), 0, 0, C255(a));
      if (d == Depth::Sixteen) set(C65535(v), 0, 0, C65535(a));
      if (d == Depth::Float) setf(v, 0, 0, a);
      break;
    }
    case K::TwoD: {
      const float c0 = At<float>(p, 0), c1 = At<float>(p, 1);
      if (d == Depth::Eight) set(C255(c0), C255(c1), 0, 255);
      if (d == Depth::Sixteen) set(C65535(c0), C65535(c1), 0, 65535);
      if (d == Depth::Float) setf(c0, c1, 0, 1.0f);
      break;
    }
    case K::U8: {
      const int g = p[0];
      if (d == Depth::Eight) set(g, g, g, 255);
      if (d == Depth::Sixteen) set(g << 8, g << 8, g << 8, 65535);
      if (d == Depth::Float) setf(ToF8(g), ToF8(g), ToF8(g), 1.0f);
      break;
    }
    case K::A8: {
      const int a = p[0];
      if (d == Depth::Eight) set(0, 0, 0, a);
      if (d == Depth::Sixteen) set(0, 0, 0, a << 8);
      if (d == Depth::Float) setf(0, 0, 0, ToF8(a));
      break;
    }
    case K::U16: {
      const int v = At<uint16_t>(p, 0);
      if (d == Depth::Eight) set(v >> 8, v >> 8, v >> 8, 255);
      if (d == Depth::Sixteen) set(v, v, v, 65535);
      if (d == Depth::Float) setf(ToF16(v), ToF16(v), ToF16(v), 1.0f);
      break;
    }
    case K::F32:
    case K::F64: {  // clamped on the way into integers (the tables leave out-of-range values open)
      const double v = s.kind == K::F32 ? double(At<float>(p, 0)) : At<double>(p, 0);
      if (d == Depth::Eight) set(C255(v), C255(v), C255(v), 255);
      if (d == Depth::Sixteen) set(C65535(v), C65535(v), C65535(v), 65535);
      if (d == Depth::Float) setf(float(v), float(v), float(v), 1.0f);
      break;
    }
    case K::W565: {
      const uint16_t w = At<uint16_t>(p, 0);
      if (d == Depth::Eight) set(R565(w), G565(w), B565(w), 255);
      if (d == Depth::Sixteen) set(w & 0xF800, (w & 0x07E0) << 5, (w & 0x001F) << 11, 0xFF00);
      if (d == Depth::Float) setf(ToF8(R565(w)), ToF8(G565(w)), ToF8(B565(w)), 1.0f);
      break;
    }
  }
  return c;
}

// The green channel of a colour source (grey destinations take it).
int Green(const SourceType& s, const uint8_t* p, Depth d) { return ColourOf(s, p, d).i[1]; }

float Mean2DSingle(const uint8_t* p) { return (At<float>(p, 0) + At<float>(p, 1)) * 0.5f; }

double GreyDouble(const SourceType& s, const uint8_t* p);

// Float32 destination, cell by cell.
float GreyFloat(const SourceType& s, const uint8_t* p) {
  switch (s.kind) {
    case K::C8: return float(p[s.g]) * 0.003921569f;
    case K::GA8: return float(p[0]) * 0.003921569f;
    case K::C16: return float(At<uint16_t>(p, s.g)) * 1.5259022e-05f;
    case K::CF: return At<float>(p, s.g);
    case K::GA32F: return At<float>(p, 0);
    case K::TwoD: return Mean2DSingle(p);
    case K::U8: case K::A8: return float(p[0] * 256) / 65535.0f;
    case K::U16: return float(At<uint16_t>(p, 0)) / 65535.0f;
    case K::F32: return At<float>(p, 0);
    case K::F64: return float(At<double>(p, 0));
    case K::W565: return float(G565(At<uint16_t>(p, 0)) / 255.0);
  }
  return 0;
}

double GreyDouble(const SourceType& s, const uint8_t* p) {
  switch (s.kind) {
    case K::C8: return p[s.g] * 0.00392156862745098;
    case K::GA8: return p[0] * 0.00392156862745098;
    case K::C16: return At<uint16_t>(p, s.g) * 1.5259021896696422e-05;
    case K::CF: return At<float>(p, s.g);
    case K::GA32F: return At<float>(p, 0);
    case K::TwoD: return double(Mean2DSingle(p));
    case K::U8: case K::A8: return p[0] * 256 / 65535.0;
    case K::U16: return At<uint16_t>(p, 0) / 65535.0;
    case K::F32: return At<float>(p, 0);
    case K::F64: return At<double>(p, 0);
    case K::W565: return G565(At<uint16_t>(p, 0)) / 255.0;
  }
  return 0;
}

int Grey8(const SourceType& s, const uint8_t* p) {
  switch (s.kind) {
    case K::GA8: case K::U8: case K::A8: return p[0];
    case K::GA32F: return C255(At<float>(p, 0));
    case K::TwoD: return C255(double(At<float>(p, 0) + At<float>(p, 1)) * 0.5);
    case K::U16: return At<uint16_t>(p, 0) >> 8;
    case K::F32: {  // scaled in single precision
      const float v = At<float>(p, 0);
      return std::isnan(v) ? 0 : int((v < 0 ? 0.0f : v > 1 ? 1.0f : v) * 255.0f);
    }
    case K::F64: return C255(At<double>(p, 0));
    default: return Green(s, p, Depth::Eight);
  }
}

int Grey16(const SourceType& s, const uint8_t* p) {
  switch (s.kind) {
    case K::GA8: return p[0] * 257;
    case K::U8: case K::A8: return p[0] << 8;
    case K::GA32F: return C65535(At<float>(p, 0));
    case K::TwoD: return C65535(double(At<float>(p, 0) + At<float>(p, 1)) * 0.5);
    case K::U16: return At<uint16_t>(p, 0);
    case K::F32: return C65535(At<float>(p, 0));
    case K::F64: return C65535(At<double>(p, 0));
    default: return Green(s, p, Depth::Sixteen);
  }
}

int Alpha8Of(const SourceType& s, const uint8_t* p) {
  switch (s.kind) {
    case K::C8: case K::C16: case K::CF: case K::GA32F: return ColourOf(s, p, Depth::Eight).i[3];
    case K::GA8: return p[1];
    case K::A8: return p[0];
    default: return 255;
  }
}

uint16_t Word565(const SourceType& s, const uint8_t* p) {
  if (s.kind == K::W565) return At<uint16_t>(p, 0);
  int r, g, b;
  if (s.kind == K::F32 || s.kind == K::F64) {
    r = g = b = Grey8(s, p);  // single precision for Float32, double for Double64
  } else {
    const Colour c = ColourOf(s, p, Depth::Eight);
    r = c.i[0], g = c.i[1], b = c.i[2];
  }
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The destination pixel's bytes.
void Reference(int dstCode, const SourceType& s, const uint8_t* p, uint8_t* out) {
  switch (dstCode) {
    case PixelFormat_UInt8: out[0] = uint8_t(Grey8(s, p)); return;
    case PixelFormat_UInt16: Put<uint16_t>(out, 0, uint16_t(Grey16(s, p))); return;
    case PixelFormat_Float32: Put<float>(out, 0, GreyFloat(s, p)); return;
    case PixelFormat_Double64: Put<double>(out, 0, GreyDouble(s, p)); return;
    case PixelFormat_Alpha8: out[0] = uint8_t(Alpha8Of(s, p)); return;
    case PixelFormat_RGB565: Put<uint16_t>(out, 0, Word565(s, p)); return;
    default: break;
  }
  const PixelFormatInfo& info = GetPixelFormatInfo(dstCode);
  const bool blueFirst = (info.flags & PixelFormatFlag_BlueFirst) != 0;
  const int channels = info.channelCount;
  const int pos[4] = {blueFirst ? 2 : 0, 1, blueFirst ? 0 : 2, 3};
  const Depth d = info.channelType == PixelChannelType_UInt8    ? Depth::Eight
                  : info.channelType == PixelChannelType_UInt16 ? Depth::Sixteen
                                                                : Depth::Float;
  const Colour c = ColourOf(s, p, d);
  for (int k = 0; k < channels; ++k) {
    if (d == Depth::Eight) out[pos[k]] = uint8_t(c.i[k]);
    if (d == Depth::Sixteen) Put<uint16_t>(out, pos[k], uint16_t(c.i[k]));
    if (d == Depth::Float) Put<float>(out, pos[k], c.f[k]);
  }
}

// ---- rows --------------------------------------------------------------------------------------

// A source row: random values with the awkward ones spread through it.
Bytes SourceRow(const SourceType& s, int count, std::mt19937& rng) {
  Bytes row(size_t(count * s.size));
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> unit(-0.25, 1.25);
  const double specials[] = {0.0, 1.0, 0.999, 1.5, -0.2, 0.5, 1.0 / 65535, 1e30, -1e30,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  const bool isFloat = s.kind == K::CF || s.kind == K::GA32F || s.kind == K::TwoD || s.kind == K::F32;
  int n = 0;
  if (isFloat) {
    for (size_t i = 0; i < row.size() / 4; ++i, ++n)
      Put<float>(row.data(), int(i), float(n % 3 == 0 ? specials[(n / 3) % 12] : unit(rng)));
  } else if (s.kind == K::F64) {
    for (size_t i = 0; i < row.size() / 8; ++i, ++n)
      Put<double>(row.data(), int(i), n % 3 == 0 ? specials[(n / 3) % 12] : unit(rng));
  } else {
    for (uint8_t& b : row) b = uint8_t(byte(rng));
  }
  return row;
}

TEST(RowConversion, EveryPairAtStepsOneAndThreeFollowsTheTables) {
  std::mt19937 rng(4104);
  for (const SourceType& s : Sources()) {
    for (const Destination& d : Destinations()) {
      for (int step : {1, 3}) {
        for (int count : {37, 1}) {
          const Bytes src = SourceRow(s, (count - 1) * step + 1, rng);
          Bytes dst(size_t((count + 2) * d.size), 0xCD);
          ASSERT_TRUE(d.routine(dst.data(), src.data(), count, s.code, step)) << s.code << " " << d.code;
          Bytes expected(dst.size(), 0xCD);
          for (int i = 0; i < count; ++i)
            Reference(d.code, s, src.data() + i * step * s.size, expected.data() + i * d.size);
          for (int i = 0; i < count + 2; ++i)
            ASSERT_EQ(0, std::memcmp(dst.data() + i * d.size, expected.data() + i * d.size, size_t(d.size)))
                << "source " << s.code << " destination " << d.code << " step " << step << " pixel " << i;
          // ConvertRow picks the same routine (or copies, for a type onto itself at step 1).
          Bytes viaConvertRow(dst.size(), 0xCD);
          ASSERT_TRUE(ConvertRow(viaConvertRow.data(), src.data(), count, d.code, s.code, step));
          ASSERT_EQ(viaConvertRow, expected) << s.code << " " << d.code << " " << step;
        }
      }
    }
  }
}

Bytes Row(std::initializer_list<double> inValues, int inElementSize, bool inFloat) {
  Bytes b(inValues.size() * size_t(inElementSize));
  int i = 0;
  for (double v : inValues) {
    if (inFloat && inElementSize == 4) Put<float>(b.data(), i++, float(v));
    else if (inFloat) Put<double>(b.data(), i++, v);
    else if (inElementSize == 2) Put<uint16_t>(b.data(), i++, uint16_t(v));
    else b[size_t(i++)] = uint8_t(v);
  }
  return b;
}

TEST(RowConversion, PublishedCases) {
  auto convert = [](int dst, int src, const Bytes& in, int count = 1, int step = 1) {
    Bytes out(size_t(count * std::abs(GetBytesPerPixel(dst))), 0xCD);
    EXPECT_TRUE(ConvertRow(out.data(), in.data(), count, dst, src, step));
    return out;
  };
  const Bytes rgb = Row({10, 20, 30}, 1, false);
  EXPECT_EQ(convert(PixelFormat_UInt8, PixelFormat_RGB, rgb), Bytes{20});  // green, not a luminance
  EXPECT_EQ(convert(PixelFormat_RGB16, PixelFormat_RGB, Row({255, 255, 255}, 1, false)),
            Row({65535, 65535, 65535}, 2, false));
  EXPECT_EQ(convert(PixelFormat_RGB16, PixelFormat_UInt8, Bytes{255}), Row({65280, 65280, 65280}, 2, false));
  EXPECT_EQ(convert(PixelFormat_RGBA16, PixelFormat_UInt8, Bytes{255}), Row({65280, 65280, 65280, 65535}, 2, false));
  EXPECT_EQ(convert(PixelFormat_BGRA, PixelFormat_RGB565, Row({0xFFFF}, 2, false)), (Bytes{248, 252, 248, 255}));
  EXPECT_EQ(convert(PixelFormat_BGRA16, PixelFormat_RGB565, Row({0xFFFF}, 2, false)),
            Row({63488, 64512, 63488, 65280}, 2, false));
  for (auto [v, e8, e16] : {std::tuple{0.999, 254, 65469}, {1.5, 255, 65535}, {-0.2, 0, 0}}) {
    const Bytes f = Row({v, v, v}, 4, true);
    EXPECT_EQ(convert(PixelFormat_RGB, PixelFormat_RGB32f, f), Row({double(e8), double(e8), double(e8)}, 1, false)) << v;
    EXPECT_EQ(convert(PixelFormat_RGB16, PixelFormat_RGB32f, f), Row({double(e16), double(e16), double(e16)}, 2, false))
        << v;
  }
  EXPECT_EQ(convert(PixelFormat_BGRA, PixelFormat_GreyAlpah32f, Row({0.5, 1.0}, 4, true)), (Bytes{0, 0, 127, 255}));
  EXPECT_EQ(convert(PixelFormat_UInt8, PixelFormat_2D32f, Row({0.25, 0.75}, 4, true)), Bytes{127});
  EXPECT_EQ(convert(PixelFormat_UInt8, PixelFormat_Alpha8, Bytes{200}), Bytes{200});
  EXPECT_EQ(convert(PixelFormat_BGRA, PixelFormat_Alpha8, Bytes{200}), (Bytes{0, 0, 0, 200}));
  EXPECT_EQ(convert(PixelFormat_Alpha8, PixelFormat_UInt8, Bytes{200}), Bytes{255});
  // Step 3 over seven pixels reads pixels 0, 3 and 6; equal formats at a step other than 1 sub-sample.
  EXPECT_EQ(convert(PixelFormat_UInt8, PixelFormat_UInt8, Bytes{1, 2, 3, 4, 5, 6, 7}, 3, 3), (Bytes{1, 4, 7}));
  EXPECT_EQ(convert(PixelFormat_RGB, PixelFormat_RGB, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 2),
            (Bytes{1, 2, 3, 7, 8, 9}));
}

TEST(RowConversion, OutOfRangeFloatsClampOnEveryPathIntoIntegers) {
  // The tables leave Float32 and Double64 into 8- and 16-bit colour, and the 2D32f mean into grey,
  // unclamped; they clamp like every other path, so in-range values keep their results.
  EXPECT_EQ(Row({255, 255, 255, 255}, 1, false),
            [] { Bytes o(4); ConvertRowToBGRA(o.data(), Row({1.5}, 4, true).data(), 1, PixelFormat_Float32, 1); return o; }());
  Bytes o16(6);
  ConvertRowToRGB16(o16.data(), Row({-3.0}, 8, true).data(), 1, PixelFormat_Double64, 1);
  EXPECT_EQ(o16, Row({0, 0, 0}, 2, false));
  Bytes g(2);
  ConvertRowToUInt16(g.data(), Row({1.0, 1.5}, 4, true).data(), 1, PixelFormat_2D32f, 1);
  EXPECT_EQ(g, Row({65535}, 2, false));
  Bytes in(1);
  ConvertRowToRGB(in.data(), Row({0.5}, 4, true).data(), 0, PixelFormat_Float32, 1);  // count 0 writes nothing
  ConvertRowToUInt8(in.data(), Row({0.5, 0.25}, 4, true).data(), 1, PixelFormat_2D32f, 1);
  EXPECT_EQ(in, Bytes{95});  // in range: (0.75 x 0.5) x 255 = 95.6
}

TEST(RowConversion, UnlistedTypesLeaveTheDestinationAlone) {
  const Bytes src(64, 0x40);
  for (const Destination& d : Destinations()) {
    for (int bad : {int(PixelFormat_YUY2), int(PixelFormat_Int32), int(PixelFormat_RGBA64f), int(PixelFormat_Unknown),
                    int(PixelFormat_I420), int(PixelFormat_JPEG), -1, 99}) {
      Bytes dst(64, 0xCD);
      EXPECT_FALSE(d.routine(dst.data(), src.data(), 4, bad, 1)) << d.code << " " << bad;
      EXPECT_FALSE(d.routine(dst.data(), src.data(), 0, bad, 1)) << d.code << " " << bad;
      EXPECT_EQ(dst, Bytes(64, 0xCD));
    }
    Bytes dst(64, 0xCD);
    EXPECT_TRUE(d.routine(dst.data(), src.data(), 0, PixelFormat_RGBA, 1));  // count 0: true, nothing written
    EXPECT_EQ(dst, Bytes(64, 0xCD));
  }
  // ConvertRow: a destination without a routine gives false; equal formats at step 1 copy bytes,
  // whatever the format.
  for (int dst : {int(PixelFormat_YUY2), int(PixelFormat_GreyAlpah8), int(PixelFormat_2D32f), int(PixelFormat_Int32)}) {
    Bytes out(64, 0xCD);
    EXPECT_FALSE(ConvertRow(out.data(), src.data(), 4, dst, PixelFormat_RGBA, 1)) << dst;
    EXPECT_EQ(out, Bytes(64, 0xCD));
  }
  Bytes yuy2 = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes out(8, 0);
  EXPECT_TRUE(ConvertRow(out.data(), yuy2.data(), 3, PixelFormat_YUY2, PixelFormat_YUY2, 1));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_FALSE(ConvertRow(out.data(), yuy2.data(), 3, PixelFormat_YUY2, PixelFormat_YUY2, 2));
}

}  // namespace
}  // namespace vek::gfx
