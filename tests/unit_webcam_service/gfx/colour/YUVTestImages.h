// YUV test images for the tests: the conversion tables from their formulas, the nine layouts, luma
// and chroma samples written into (and read back from) an image by the layouts' own byte positions,
// and packed YUV from RGB by its formula.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// ---- the tables, from their formulas ----------------------------------------------------------

int Luma(int i) { return (1220542 * i - 19004384) >> 16; }
int RedFromV(int i) { return (1673527 * i - 214211456) >> 16; }
int GreenFromU(int i) { return (52479104 - 409993 * i) >> 16; }
int GreenFromV(int i) { return (109118976 - 852492 * i) >> 16; }
int BlueFromU(int i) { return (2116026 * i - 270851328) >> 16; }
int ClampSum(int k) { return std::min(std::max(k >> 4, 0), 255); }

struct RGB {
  int r, g, b;
  bool operator==(const RGB&) const = default;
};

inline RGB ToRGB(int y, int u, int v) {
  const int l = Luma(y);
  return {ClampSum(l + RedFromV(v)), ClampSum(l + GreenFromU(u) + GreenFromV(v)), ClampSum(l + BlueFromU(u))};
}

// The packed-YUV samples of an 8-bit RGB colour.
struct YUV {
  int y, u, v;
  bool operator==(const YUV&) const = default;
};

[[maybe_unused]] YUV ToYUV(int r, int g, int b) {
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// ---- layouts ----------------------------------------------------------------------------------

struct Layout {
  int format;
  int chromaColumnShift, chromaRowShift;
};

const std::vector<Layout> kLayouts = {
    {PixelFormat_YUY2, 1, 0}, {PixelFormat_YVYU, 1, 0}, {PixelFormat_UYVY, 1, 0},
    {PixelFormat_YV12, 1, 1}, {PixelFormat_I420, 1, 1}, {PixelFormat_NV12, 1, 1},
    {PixelFormat_YUV, 0, 0},  {PixelFormat_I422, 1, 0}, {PixelFormat_I444, 0, 0},
};

// Byte offsets of pixel (x, row)'s Y, U and V samples from the first pixel of an image of stride S
// and height H, with the chroma planes where the image core places them by default.
struct SampleOffsets {
  size_t y, u, v;
};

SampleOffsets OffsetsOf(int format, int S, int H, int x, int row) {
  const size_t g = size_t((x / 2) * 4), odd = size_t(x & 1), cx = size_t(x >> 1), cy = size_t(row >> 1);
  const size_t r = size_t(row) * size_t(S), s = size_t(S), h = size_t(H);
  switch (format) {
    case PixelFormat_YUY2: return {r + g + 2 * odd, r + g + 1, r + g + 3};
    case PixelFormat_YVYU: return {r + g + 2 * odd, r + g + 3, r + g + 1};
    case PixelFormat_UYVY: return {r + g + 1 + 2 * odd, r + g, r + g + 2};
    case PixelFormat_YUV: return {r + 3 * size_t(x), r + 3 * size_t(x) + 1, r + 3 * size_t(x) + 2};
    case PixelFormat_YV12:  // V plane first, then U
      return {r + size_t(x), s * h + s * h / 4 + cy * (s / 2) + cx, s * h + cy * (s / 2) + cx};
    case PixelFormat_I420: return {r + size_t(x), s * h + cy * (s / 2) + cx, s * h + s * h / 4 + cy * (s / 2) + cx};
    case PixelFormat_NV12: return {r + size_t(x), s * h + cy * s + 2 * cx, s * h + cy * s + 2 * cx + 1};
    case PixelFormat_I422:
      return {r + size_t(x), s * h + size_t(row) * (s / 2) + cx, s * h + s * h / 2 + size_t(row) * (s / 2) + cx};
    case PixelFormat_I444: return {r + size_t(x), s * h + r + size_t(x), 2 * s * h + r + size_t(x)};
    default: return {0, 0, 0};
  }
}

// Pixel (x, row)'s samples as stored in a whole YUV image.
[[maybe_unused]] YUV SampleAt(const Image& img, int x, int row) {
  const SampleOffsets o = OffsetsOf(img.GetFormat(), img.GetStride(), int(img.GetHeight()), x, row);
  const uint8_t* p = img.GetPixels();
  return {p[o.y], p[o.u], p[o.v]};
}

// Luma per pixel and chroma per chroma sample, written into an image by the layouts' byte positions.
struct Samples {
  int width, height;
  Layout layout;
  std::vector<uint8_t> y, u, v;  // y per pixel; u, v per chroma sample

  int ChromaIndex(int x, int row) const {
    const int cw = (width + layout.chromaColumnShift) >> layout.chromaColumnShift;
    return (row >> layout.chromaRowShift) * cw + (x >> layout.chromaColumnShift);
  }
  uint8_t Y(int x, int row) const { return y[size_t(row * width + x)]; }
  uint8_t U(int x, int row) const { return u[size_t(ChromaIndex(x, row))]; }
  uint8_t V(int x, int row) const { return v[size_t(ChromaIndex(x, row))]; }
};

inline Samples MakeSamples(const Layout& l, int w, int h, std::mt19937& rng) {
  Samples s{w, h, l, {}, {}, {}};
  std::uniform_int_distribution<int> byte(0, 255);
  s.y.resize(size_t(w * h));
  const size_t chroma = size_t(((w + l.chromaColumnShift) >> l.chromaColumnShift) * ((h + l.chromaRowShift) >> l.chromaRowShift));
  s.u.resize(chroma);
  s.v.resize(chroma);
  for (auto* plane : {&s.y, &s.u, &s.v})
    for (uint8_t& b : *plane) b = uint8_t(byte(rng));
  return s;
}

inline Image MakeImage(const Samples& s) {
  Image img(uint32_t(s.width), uint32_t(s.height), s.layout.format);
  uint8_t* p = img.GetWritablePixels();
  for (int row = 0; row < s.height; ++row)
    for (int x = 0; x < s.width; ++x) {
      const SampleOffsets o = OffsetsOf(s.layout.format, img.GetStride(), s.height, x, row);
      p[o.y] = s.Y(x, row), p[o.u] = s.U(x, row), p[o.v] = s.V(x, row);
    }
  return img;
}

}  // namespace
}  // namespace vek::gfx
