#include "unit_webcam_service/playtime/cubes/smoothing/AffinitySmoothing.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace vek {

namespace {

// Affinity by colour distance: full up to 4, then falling by 255/32 per step to 0 at 36.
constexpr std::array<uint8_t, 766> MakeAffinityTable() {
  std::array<uint8_t, 766> table{};
  for (int d = 0; d < 766; ++d) {
    const int v = d - 4;
    table[size_t(d)] = uint8_t(v <= 0 ? 255 : (v < 32 ? ((32 - v) * 255) >> 5 : 0));
  }
  return table;
}
constexpr std::array<uint8_t, 766> kAffinity = MakeAffinityTable();

// Moves p toward the neighbour's n by the tie a; a full tie takes n.
inline int Blend(int p, int n, int a) { return a == 255 ? n : (a * n + (256 - a) * p) >> 8; }

inline int AffinityDistance(const uint8_t* inP, const uint8_t* inQ) {
  return std::abs(int(inP[0]) - int(inQ[0])) + std::abs(int(inP[1]) - int(inQ[1])) + std::abs(int(inP[2]) - int(inQ[2]));
}

void CalcAffinity(const gfx::Image& inGuide, gfx::Image& outHorizontal, gfx::Image& outVertical, int inStep) {
  if (!inGuide.IsValid()) return;
  VEK_ASSERT(inGuide.GetBytesPerPixel() == inStep);
  const uint32_t width = inGuide.GetWidth(), height = inGuide.GetHeight();
  if (!outHorizontal.GetDescriptor().Matches(width, height) || !outVertical.GetDescriptor().Matches(width, height))
    return;
  VEK_ASSERT(outHorizontal.GetBytesPerPixel() == 1 && outVertical.GetBytesPerPixel() == 1);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* g = inGuide.GetRow(int(y));
    const uint8_t* above = inGuide.GetRow(int(y > 0 ? y - 1 : 0));
    uint8_t* h = outHorizontal.GetWritableRow(int(y));
    uint8_t* u = outVertical.GetWritableRow(int(y));
    h[0] = 0;
    u[0] = kAffinity[size_t(AffinityDistance(g, above))];
    for (uint32_t x = 1; x < width; ++x) {
      const uint8_t* p = g + x * uint32_t(inStep);
      u[x] = kAffinity[size_t(AffinityDistance(p, above + x * uint32_t(inStep)))];
      h[x] = kAffinity[size_t(AffinityDistance(p, p - inStep))];
    }
  }
}

// The right-to-left half of a sweep on one row: a pixel moves toward its right neighbour's new
// value when that lies on the sweep's side.
template <bool kRaise>
void SweepRowBack(uint8_t* ioRow, const uint8_t* inHorizontal, int inWidth) {
  int f = ioRow[inWidth - 1];
  for (int x = inWidth - 2; x >= 0; --x) {
    const int g = ioRow[x];
    if (kRaise ? g < f : g > f) ioRow[x] = uint8_t(Blend(g, f, inHorizontal[x + 1]));
    f = ioRow[x];
  }
}

template <bool kRaise, bool kUpward>
void Sweep(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
           const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow) {
  if (!ioOutput.IsValid()) return;
  const uint32_t width = ioOutput.GetWidth(), height = ioOutput.GetHeight();
  if (!inInput.GetDescriptor().Matches(width, height) || !inHorizontal.GetDescriptor().Matches(width, height) ||
      !inVertical.GetDescriptor().Matches(width, height))
    return;
  VEK_ASSERT(inInput.GetBytesPerPixel() == 1 && ioOutput.GetBytesPerPixel() == 1 &&
             inHorizontal.GetBytesPerPixel() == 1 && inVertical.GetBytesPerPixel() == 1);
  const int32_t first = std::clamp(inFirstRow, 0, int32_t(height));
  const int32_t end = std::clamp(inEndRow, first, int32_t(height));
  if (end <= first) return;
  // The output first: when input and output are one image, making it writable moves both.
  uint8_t* outFirst = ioOutput.GetWritablePixels();
  const uint8_t* inFirst = inInput.GetPixels();
  if (outFirst == nullptr || inFirst == nullptr) return;
  const int64_t outStride = ioOutput.GetStride(), inStride = inInput.GetStride();
  const int w = int(width);
  const int step = kUpward ? -1 : 1;
  const int32_t start = kUpward ? end - 1 : first;
  for (int32_t r = start, count = 0; count < end - first; r += step, ++count) {
    const uint8_t* in = inFirst + r * inStride;
    uint8_t* out = outFirst + r * outStride;
    const uint8_t* previous = count == 0 ? nullptr : outFirst + (r - step) * outStride;
    // The tie between two rows is the lower row's vertical affinity.
    const uint8_t* tie = previous == nullptr ? nullptr : inVertical.GetRow(kUpward ? r + 1 : r);
    const uint8_t* h = inHorizontal.GetRow(r);
    int f = kRaise ? -1 : 256;
    for (int x = 0; x < w; ++x) {
      int p = in[x];
      if (previous != nullptr) {
        const int n = previous[x];
        if (kRaise ? p < n : p > n) p = Blend(p, n, tie[x]);
      }
      if (kRaise ? p < f : p > f)
        f = Blend(p, f, h[x]);
      else
        f = p;
      out[x] = uint8_t(f);
    }
    SweepRowBack<kRaise>(out, h, w);
  }
}

bool IsByteImageOfSize(const gfx::Image& inImage, uint32_t inWidth, uint32_t inHeight) {
  if (!inImage.GetDescriptor().Matches(inWidth, inHeight) || !inImage.IsValid()) return false;
  VEK_ASSERT(inImage.GetBytesPerPixel() == 1);
  return true;
}

}  // namespace

void CalcAffinityRGBA(const gfx::Image& inGuide, gfx::Image& outHorizontal, gfx::Image& outVertical) {
  CalcAffinity(inGuide, outHorizontal, outVertical, 4);
}

void CalcAffinityRGB(const gfx::Image& inGuide, gfx::Image& outHorizontal, gfx::Image& outVertical) {
  CalcAffinity(inGuide, outHorizontal, outVertical, 3);
}

void SweepMaxUp(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow) {
  Sweep<true, true>(inInput, ioOutput, inHorizontal, inVertical, inFirstRow, inEndRow);
}

void SweepMaxDown(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                  const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow) {
  Sweep<true, false>(inInput, ioOutput, inHorizontal, inVertical, inFirstRow, inEndRow);
}

void SweepMinDown(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                  const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow) {
  Sweep<false, false>(inInput, ioOutput, inHorizontal, inVertical, inFirstRow, inEndRow);
}

void SweepMinUp(const gfx::Image& inInput, gfx::Image& ioOutput, const gfx::Image& inHorizontal,
                const gfx::Image& inVertical, int32_t inFirstRow, int32_t inEndRow) {
  Sweep<false, true>(inInput, ioOutput, inHorizontal, inVertical, inFirstRow, inEndRow);
}

void SmoothTwoPass(gfx::Image& ioValue, const gfx::Image& inHorizontal, const gfx::Image& inVertical,
                   const gfx::Image& inSource, int32_t inFirstRow, int32_t inEndRow) {
  if (!ioValue.IsValid() || !inSource.GetDescriptor().Matches(ioValue.GetWidth(), ioValue.GetHeight())) return;
  const uint32_t width = ioValue.GetWidth(), height = ioValue.GetHeight();
  if (!IsByteImageOfSize(inHorizontal, width, height) || !IsByteImageOfSize(inVertical, width, height)) return;
  const int32_t first = std::clamp(inFirstRow, 0, int32_t(height));
  const int32_t end = std::clamp(inEndRow, first, int32_t(height));
  if (end <= first) return;
  SweepMaxUp(inSource, ioValue, inHorizontal, inVertical, first, end);
  SweepMaxDown(ioValue, ioValue, inHorizontal, inVertical, first, end);
  gfx::Image lower(width, height, gfx::PixelFormat_UInt8);
  if (!lower.IsValid() || lower.GetWritablePixels() == nullptr) return;
  SweepMinDown(inSource, lower, inHorizontal, inVertical, first, end);
  SweepMinUp(lower, lower, inHorizontal, inVertical, first, end);
  for (int32_t y = first; y < end; ++y) {
    const uint8_t* t = lower.GetRow(y);
    uint8_t* v = ioValue.GetWritableRow(y);
    for (uint32_t x = 0; x < width; ++x) v[x] = uint8_t((int(t[x]) + int(v[x])) >> 1);
  }
}

void SmoothOnePass(gfx::Image& ioValue, const gfx::Image& inHorizontal, const gfx::Image& inVertical,
                   int32_t inFirstRow, int32_t inEndRow) {
  if (!ioValue.IsValid()) return;
  const uint32_t width = ioValue.GetWidth(), height = ioValue.GetHeight();
  VEK_ASSERT(ioValue.GetBytesPerPixel() == 1);
  if (!IsByteImageOfSize(inHorizontal, width, height) || !IsByteImageOfSize(inVertical, width, height)) return;
  const int32_t first = std::clamp(inFirstRow, 0, int32_t(height));
  const int32_t end = std::clamp(inEndRow, first, int32_t(height));
  if (end - first < 1) return;
  const int w = int(width);
  const int64_t span = int64_t(end) - first;
  auto ramp = [&](int32_t inY) { return int(256 * (int64_t(inY) - first) / span); };
  uint8_t* valueFirst = ioValue.GetWritablePixels();
  if (valueFirst == nullptr) return;
  const int64_t stride = ioValue.GetStride();
  auto row = [&](int32_t inY) { return valueFirst + inY * stride; };

  // Raising, bottom-up from 255.
  std::fill(row(end - 1), row(end - 1) + w, uint8_t(255));
  for (int32_t y = end - 2; y >= first; --y) {
    const int d = ramp(y);
    const uint8_t* below = row(y + 1);
    const uint8_t* u = inVertical.GetRow(y + 1);
    const uint8_t* h = inHorizontal.GetRow(y);
    uint8_t* v = row(y);
    int f = d;
    for (int x = 0; x < w; ++x) {
      int l = below[x];
      if (u[x] < 255) l = (l * u[x] + (256 - u[x]) * d) >> 8;
      if (l < f) l = Blend(l, f, h[x]);
      v[x] = uint8_t(l);
      f = l;
    }
    SweepRowBack<true>(v, h, w);
  }

  // Lowering, top-down from a row of zeros above the range, averaged into the raised values.
  gfx::Image rows(width, 2, gfx::PixelFormat_UInt8);
  if (!rows.IsValid() || rows.GetWritablePixels() == nullptr) return;
  uint8_t* previous = rows.GetWritableRow(0);
  uint8_t* current = rows.GetWritableRow(1);
  std::fill(previous, previous + w, uint8_t(0));
  for (int32_t y = first; y < end; ++y) {
    const int d = ramp(y);
    const uint8_t* u = inVertical.GetRow(y);
    const uint8_t* h = inHorizontal.GetRow(y);
    uint8_t* v = row(y);
    int up = d;
    for (int x = 0; x < w; ++x) {
      int value = previous[x];
      if (u[x] < 255) value = (value * u[x] + (256 - u[x]) * d) >> 8;
      if (value > up) value = Blend(value, up, h[x]);
      current[x] = uint8_t(value);
      up = value;
    }
    v[w - 1] = uint8_t((int(v[w - 1]) + up) >> 1);
    for (int x = w - 2; x >= 0; --x) {
      int value = current[x];
      if (value > up) {
        current[x] = uint8_t(Blend(value, up, h[x + 1]));
        value = current[x];
      }
      v[x] = uint8_t((int(v[x]) + value) >> 1);
      up = value;
    }
    std::swap(previous, current);
  }
}

void SmoothByAffinity(const gfx::Image& inGuide, gfx::Image& ioValue, const gfx::Image& inSource,
                      const gfx::Image& /*inMask*/, int32_t inFirstRow, int32_t inEndRow, int32_t /*inUnusedInt*/,
                      bool /*inUnusedFlag*/, bool inTwoPass, int32_t /*inMode*/) {
  if (!inGuide.IsValid()) return;
  const bool alpha = gfx::PixelFormatHasAlpha(inGuide.GetFormat());
  VEK_ASSERT(inGuide.GetBytesPerPixel() == (alpha ? 4 : 3));
  const uint32_t width = inGuide.GetWidth(), height = inGuide.GetHeight();
  // The sweeps index the value image by the guide's layout.
  if (!IsByteImageOfSize(ioValue, width, height)) return;
  gfx::Image horizontal(width, height, gfx::PixelFormat_UInt8), vertical(width, height, gfx::PixelFormat_UInt8);
  if (!horizontal.IsValid() || !vertical.IsValid()) return;
  {
    ProfileScope scope("Calc affinity");
    if (alpha)
      CalcAffinityRGBA(inGuide, horizontal, vertical);
    else
      CalcAffinityRGB(inGuide, horizontal, vertical);
  }
  if (inTwoPass) {
    ProfileScope scope("Smooth - 2pass");
    SmoothTwoPass(ioValue, horizontal, vertical, inSource, inFirstRow, inEndRow);
  } else {
    ProfileScope scope("Smooth - 1pass");
    SmoothOnePass(ioValue, horizontal, vertical, inFirstRow, inEndRow);
  }
}

}  // namespace vek
