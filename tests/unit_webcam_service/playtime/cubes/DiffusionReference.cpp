#include "tests/unit_webcam_service/playtime/cubes/DiffusionReference.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vek::testing {

namespace {

// A guide as rows of colour triples (the first three bytes of each pixel).
struct Colours {
  int width = 0, height = 0;
  std::vector<int> c;  // 3 per pixel
  const int* At(int inX, int inY) const { return &c[(size_t(inY) * size_t(width) + size_t(inX)) * 3]; }
};

Colours ColoursOf(const gfx::Image& inGuide) {
  Colours g;
  g.width = int(inGuide.GetWidth());
  g.height = int(inGuide.GetHeight());
  const int step = inGuide.GetBytesPerPixel();
  g.c.resize(size_t(g.width) * size_t(g.height) * 3);
  // One accessor call a row: a call a pixel cost more under ThreadSanitizer than the smoothing.
  for (int y = 0; y < g.height; ++y) {
    const uint8_t* row = inGuide.GetRow(y);
    for (int x = 0; x < g.width; ++x)
      for (int i = 0; i < 3; ++i) g.c[(size_t(y) * size_t(g.width) + size_t(x)) * 3 + size_t(i)] = row[x * step + i];
  }
  return g;
}

int Distance(const int* p, const int* q) { return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]); }

int Percentile(const Colours& g, int inPercent) {
  std::vector<long long> histogram(768, 0);
  for (int y = 0; y + 1 < g.height; ++y)
    for (int x = 0; x + 1 < g.width; ++x) {
      ++histogram[size_t(Distance(g.At(x, y), g.At(x + 1, y)))];
      ++histogram[size_t(Distance(g.At(x, y), g.At(x, y + 1)))];
    }
  const long long target = 2LL * (g.width - 1) * (g.height - 1) * inPercent / 100;
  long long sum = 0;
  for (int b = 0; b < 768; ++b) {
    sum += histogram[size_t(b)];
    if (sum >= target) return b;
  }
  return 100;
}

// Halving a guide image: every channel of every pixel.
enum class Halve { Subsample, Mean, Max };

gfx::Image HalveGuide(const gfx::Image& inImage, Halve inHow) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight()), n = inImage.GetBytesPerPixel();
  const int hw = (w + 1) / 2, hh = (h + 1) / 2;
  gfx::Image half(uint32_t(hw), uint32_t(hh), inImage.GetFormat());
  for (int y = 0; y < hh; ++y) {
    const uint8_t* a = inImage.GetRow(2 * y);
    const uint8_t* b = inImage.GetRow(std::min(2 * y + 1, h - 1));
    uint8_t* o = half.GetWritableRow(y);
    for (int x = 0; x < hw; ++x) {
      const int x1 = std::min(2 * x + 1, w - 1);
      for (int i = 0; i < n; ++i) {
        const int p = a[2 * x * n + i], q = a[x1 * n + i], r = b[2 * x * n + i], s = b[x1 * n + i];
        int v = p;
        if (inHow == Halve::Max) v = std::max(std::max(p, q), std::max(r, s));
        if (inHow == Halve::Mean) v = 2 * x + 1 < w ? (p + q + r + s) >> 2 : (p + r) >> 1;
        o[x * n + i] = uint8_t(v);
      }
    }
  }
  return half;
}

Plane HalveValues(const Plane& inValues, bool inMean) {
  Plane half;
  half.width = (inValues.width + 1) / 2;
  half.height = (inValues.height + 1) / 2;
  half.values.resize(size_t(half.width) * size_t(half.height));
  for (int y = 0; y < half.height; ++y) {
    const int yb = std::min(2 * y + 1, inValues.height - 1);
    for (int x = 0; x < half.width; ++x) {
      if (!inMean) {
        half.At(x, y) = inValues.At(2 * x, 2 * y);
      } else if (2 * x + 1 < inValues.width) {
        half.At(x, y) = (inValues.At(2 * x, 2 * y) + inValues.At(2 * x + 1, 2 * y) + inValues.At(2 * x, yb) +
                         inValues.At(2 * x + 1, yb)) >> 2;
      } else {
        half.At(x, y) = (inValues.At(2 * x, 2 * y) + inValues.At(2 * x, yb)) >> 1;
      }
    }
  }
  return half;
}

void Upsample(const Plane& a, Plane& f, bool inCentred, int inFirst, int inEnd, bool inTruncate) {
  const int w = f.width;
  for (int i = inFirst; i < inEnd; ++i) {
    const int c = i / 2;
    std::vector<int> out(static_cast<size_t>(w));
    if (inCentred) {
      const int n = std::clamp(i % 2 ? c + 1 : c - 1, 0, a.height - 1);
      auto A = [&](int k) { return a.At(k, c); };
      auto B = [&](int k) { return a.At(k, n); };
      out[0] = (B(0) + 3 * A(0) + 2) >> 2;
      if (w > 2)
        for (int k = 0; k <= (w - 3) / 2; ++k) {
          out[size_t(2 * k + 1)] = (9 * A(k) + 3 * B(k) + 3 * A(k + 1) + B(k + 1)) >> 4;
          out[size_t(2 * k + 2)] = (9 * A(k + 1) + 3 * B(k + 1) + 3 * A(k) + B(k)) >> 4;
        }
      if (w % 2 == 0) out[size_t(w - 1)] = (3 * A(w / 2 - 1) + B(w / 2 - 1)) >> 2;
    } else {
      const int p = ((w - 1) / 2) * 2;
      auto A = [&](int k) { return a.At(k, c); };
      if (i % 2 == 0) {
        for (int k = 0; k < p / 2; ++k) {
          out[size_t(2 * k)] = A(k);
          out[size_t(2 * k + 1)] = (A(k) + A(k + 1)) >> 1;
        }
        out[size_t(p)] = A(p / 2);
        if (w % 2 == 0) out[size_t(w - 1)] = A(p / 2);
      } else {
        const int nb = std::min(c + 1, a.height - 1);
        auto B = [&](int k) { return a.At(k, nb); };
        for (int k = 0; k < p / 2; ++k) {
          out[size_t(2 * k)] = (A(k) + B(k)) >> 1;
          out[size_t(2 * k + 1)] = (A(k) + B(k) + A(k + 1) + B(k + 1)) >> 2;
        }
        out[size_t(p)] = (A(p / 2) + B(p / 2)) >> 1;
        if (w % 2 == 0) out[size_t(w - 1)] = out[size_t(p)];
      }
    }
    for (int x = 0; x < w; ++x) {
      int v = std::clamp(out[size_t(x)], 0, 65535);
      if (inTruncate) v &= 0xFF00;
      f.At(x, i) = v;
    }
  }
}

int Passes(const ReferenceParams& p, int w) {
  if (w > 240) return p.passesWide;
  if (w >= 64) return p.passesMedium;
  if (w >= 28) return p.passesNarrow;
  return p.passesTiny;
}

}  // namespace

ReferenceParams PresetParams(int inPreset, int inThreshold, int inMode, bool inStrong, bool inTruncation,
                             int inStrength, bool inPercentile, int inJobs) {
  ReferenceParams p;
  p.mode = inMode;
  p.strong = inStrong;
  p.truncation = inTruncation;
  p.strength = inStrength;
  p.threshold = inThreshold;
  p.percentile = inPercentile;
  p.jobs = inJobs;
  switch (inPreset) {
    case 1: p.passesWide = 4, p.passesNarrow = 64, p.passesTiny = 64; break;
    case 2: p.passesMedium = 8, p.passesNarrow = 16, p.passesTiny = 16; break;
    case 3: p.minCoarseWidth = 80, p.minCoarseHeight = 60; break;
    case 4: p.minCoarseWidth = p.minCoarseHeight = 32000, p.passesWide = p.passesMedium = p.passesNarrow = p.passesTiny = 8; break;
    case 5: p.minCoarseWidth = 128, p.minCoarseHeight = 96; break;
    case 7: p.maxSmoothedWidth = 64, p.maxSmoothedHeight = 48; break;
    default: break;
  }
  return p;
}

int ReferenceRun(const ReferenceParams& inParams, const gfx::Image& inGuide, Plane& ioValues, int inFirst, int inEnd,
                 int inLevel) {
  const int w = int(inGuide.GetWidth()), h = int(inGuide.GetHeight());
  if (w >= inParams.minCoarseWidth && h >= inParams.minCoarseHeight) {
    int mode = inParams.mode;
    if (mode == 4) mode = w >= 124 ? 1 : 0;
    else if (mode == 3) mode = w < 124 ? 1 : 0;
    gfx::Image halfGuide;
    switch (mode) {
      case 1: halfGuide = HalveGuide(inGuide, Halve::Mean); break;
      case 2: halfGuide = HalveGuide(inGuide, Halve::Max); break;
      case 5: halfGuide = gfx::RenderToImage(gfx::MakeSmoothQuartererSource(gfx::MakeImageSource(inGuide)), false); break;
      default: halfGuide = HalveGuide(inGuide, Halve::Subsample); break;
    }
    const bool mean = mode == 1 || mode == 2 || mode == 5;
    Plane child = HalveValues(ioValues, mean);
    ReferenceRun(inParams, halfGuide, child, (inFirst + 1) / 2, inEnd / 2, inLevel + 1);
    Upsample(child, ioValues, mode == 1 || mode == 2, inFirst, inEnd, inParams.truncation && inLevel <= 2);
  }
  if (w >= inParams.maxSmoothedWidth && h >= inParams.maxSmoothedHeight) return inParams.threshold;

  const Colours g = ColoursOf(inGuide);
  const int threshold = inParams.percentile ? Percentile(g, inParams.threshold) : inParams.threshold;
  const int scale = inParams.strong ? 256 : 32;
  auto weight = [&](int d) {
    const long long product = (long long)(d - threshold) * scale;
    return product <= 0 ? 255 : (product < 256 ? int(255 - product) : 0);
  };
  // up(x, i) ties (x, i) to (x, i - 1), left(x, i) to (x - 1, i).
  auto up = [&](int x, int i) { return weight(Distance(g.At(x, i), g.At(x, i > 0 ? i - 1 : 0))); };
  auto left = [&](int x, int i) { return x == 0 ? 0 : weight(Distance(g.At(x, i), g.At(x - 1, i))); };

  const int passes = Passes(inParams, w);
  if (w < 2 || h < 2 * inParams.jobs || passes <= 0) return threshold;
  for (int u = 0; u < passes; ++u) {
    Plane next = ioValues;
    for (int r = inFirst; r < inEnd; ++r)
      for (int x = 0; x < w; ++x) {
        const int s = ioValues.At(x, r);
        int acc = s * 1024;
        if (r > inFirst) acc += up(x, r) * (ioValues.At(x, r - 1) - s);
        if (r + 1 < inEnd) acc += up(x, r + 1) * (ioValues.At(x, r + 1) - s);
        if (x > 0) acc += left(x, r) * (ioValues.At(x - 1, r) - s);
        if (x + 1 < w) acc += left(x + 1, r) * (ioValues.At(x + 1, r) - s);
        next.At(x, r) = (acc + 512) >> 10;
      }
    ioValues = std::move(next);
  }
  return threshold;
}

gfx::Image ReferenceDiffusion(const gfx::Image& inGuide, const gfx::Image& inInput, int inFirst, int inEnd,
                              int inThreshold, int inMode, bool inStrong, bool inTruncation, int inStrength,
                              int inPreset, bool inPercentile, int inJobs) {
  const ReferenceParams params =
      PresetParams(inPreset, inThreshold, inMode, inStrong, inTruncation, inStrength, inPercentile, inJobs);
  Plane values;
  values.width = int(inGuide.GetWidth());
  values.height = int(inGuide.GetHeight());
  values.values.resize(size_t(values.width) * size_t(values.height));
  // An 8-bit grey becomes 16 bits by a shift of 8, and back.
  for (int y = 0; y < values.height; ++y) {
    const uint8_t* row = inInput.GetRow(y);
    for (int x = 0; x < values.width; ++x) values.At(x, y) = int32_t(row[x]) << 8;
  }
  ReferenceRun(params, inGuide, values, inFirst, inEnd, 0);
  gfx::Image out(inGuide.GetWidth(), inGuide.GetHeight(), gfx::PixelFormat_UInt8);
  const bool map = inStrength != 0 && inPreset != 7;
  const float e = inStrength == 1 || inStrength == 3 ? 0.66f : 0.5f;
  const float f = inStrength == 3 || inStrength == 4 ? 0.16f : 0.0f;
  const int gain = int(float(e * 255.9));
  const int offset = int(float(((1 - e) * 0.5 + f) * 255.9 * 65536));
  for (int y = 0; y < values.height; ++y) {
    uint8_t* row = out.GetWritableRow(y);
    for (int x = 0; x < values.width; ++x)
      row[x] = uint8_t(map ? (gain * values.At(x, y) + offset) >> 16 : values.At(x, y) >> 8);
  }
  return out;
}

}  // namespace vek::testing
