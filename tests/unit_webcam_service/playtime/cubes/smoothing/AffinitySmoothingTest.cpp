#include "unit_webcam_service/playtime/cubes/smoothing/AffinitySmoothing.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/SmoothingTestImages.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vek {
namespace {

using testing::MakeMatte;
using testing::SamePixels;

// The sweeps as the rules read, on a plain array of rows.
struct Grid {
  int w = 0, h = 0;
  std::vector<int> v;
  int& operator()(int x, int y) { return v[size_t(y * w + x)]; }
  int operator()(int x, int y) const { return v[size_t(y * w + x)]; }
};

Grid GridOf(const gfx::Image& inImage) {
  Grid g{int(inImage.GetWidth()), int(inImage.GetHeight()), {}};
  g.v.resize(size_t(g.w * g.h));
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) g(x, y) = inImage.GetRow(y)[x];
  return g;
}

int Affinity(int d) {
  const int v = d - 4;
  return v <= 0 ? 255 : (v < 32 ? (32 - v) * 255 / 32 : 0);
}

void Affinities(const gfx::Image& inGuide, Grid& outH, Grid& outU) {
  const int w = int(inGuide.GetWidth()), h = int(inGuide.GetHeight()), n = inGuide.GetBytesPerPixel();
  outH = outU = Grid{w, h, std::vector<int>(size_t(w * h))};
  auto d = [&](int x0, int y0, int x1, int y1) {
    int sum = 0;
    for (int i = 0; i < 3; ++i) sum += std::abs(inGuide.GetRow(y0)[x0 * n + i] - inGuide.GetRow(y1)[x1 * n + i]);
    return sum;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      outU(x, y) = Affinity(d(x, y, x, y > 0 ? y - 1 : 0));
      outH(x, y) = x == 0 ? 0 : Affinity(d(x, y, x - 1, y));
    }
}

int Blend(int p, int n, int a) { return a == 255 ? n : (a * n + (256 - a) * p) >> 8; }

// raise: values only move up; upward: bottom-up.
void Sweep(const Grid& in, Grid& out, const Grid& H, const Grid& U, int first, int end, bool raise, bool upward) {
  auto toward = [&](int p, int n) { return raise ? p < n : p > n; };
  const Grid source = in;  // a sweep of a grid onto itself reads each pixel before writing it
  for (int k = 0; k < end - first; ++k) {
    const int r = upward ? end - 1 - k : first + k;
    int f = raise ? -1 : 256;
    for (int x = 0; x < out.w; ++x) {
      int p = source(x, r);
      if (k > 0) {
        const int rp = upward ? r + 1 : r - 1;
        if (toward(p, out(x, rp))) p = Blend(p, out(x, rp), U(x, upward ? r + 1 : r));
      }
      f = toward(p, f) ? Blend(p, f, H(x, r)) : p;
      out(x, r) = f;
    }
    for (int x = out.w - 2; x >= 0; --x)
      if (toward(out(x, r), out(x + 1, r))) out(x, r) = Blend(out(x, r), out(x + 1, r), H(x + 1, r));
  }
}

// The two-pass form on a source that is (or is not) the value grid.
Grid TwoPass(const Grid& inValue, const Grid& inSource, bool inSourceIsValue, const Grid& H, const Grid& U, int first,
             int end) {
  Grid v = inValue;
  Sweep(inSource, v, H, U, first, end, true, true);
  Sweep(v, v, H, U, first, end, true, false);
  Grid t = v;
  Sweep(inSourceIsValue ? v : inSource, t, H, U, first, end, false, false);
  Sweep(t, t, H, U, first, end, false, true);
  for (int y = first; y < end; ++y)
    for (int x = 0; x < v.w; ++x) v(x, y) = (t(x, y) + v(x, y)) >> 1;
  return v;
}

Grid OnePass(const Grid& inValue, const Grid& H, const Grid& U, int first, int end) {
  Grid v = inValue;
  const int w = v.w;
  auto d = [&](int y) { return 256 * (y - first) / (end - first); };
  for (int x = 0; x < w; ++x) v(x, end - 1) = 255;
  for (int y = end - 2; y >= first; --y) {
    int f = d(y);
    for (int x = 0; x < w; ++x) {
      int l = v(x, y + 1);
      if (U(x, y + 1) < 255) l = (l * U(x, y + 1) + (256 - U(x, y + 1)) * d(y)) >> 8;
      if (l < f) l = Blend(l, f, H(x, y));
      v(x, y) = f = l;
    }
    for (int x = w - 2; x >= 0; --x)
      if (v(x, y) < v(x + 1, y)) v(x, y) = Blend(v(x, y), v(x + 1, y), H(x + 1, y));
  }
  std::vector<int> previous(static_cast<size_t>(w), 0), current(static_cast<size_t>(w));
  for (int y = first; y < end; ++y) {
    int u = d(y);
    for (int x = 0; x < w; ++x) {
      int value = previous[size_t(x)];
      if (U(x, y) < 255) value = (value * U(x, y) + (256 - U(x, y)) * d(y)) >> 8;
      if (value > u) value = Blend(value, u, H(x, y));
      current[size_t(x)] = u = value;
    }
    v(w - 1, y) = (v(w - 1, y) + u) >> 1;
    for (int x = w - 2; x >= 0; --x) {
      if (current[size_t(x)] > u) current[size_t(x)] = Blend(current[size_t(x)], u, H(x + 1, y));
      v(x, y) = (v(x, y) + current[size_t(x)]) >> 1;
      u = current[size_t(x)];
    }
    previous = current;
  }
  return v;
}

bool Equal(const gfx::Image& inImage, const Grid& inGrid) {
  for (int y = 0; y < inGrid.h; ++y)
    for (int x = 0; x < inGrid.w; ++x)
      if (inImage.GetRow(y)[x] != inGrid(x, y)) return false;
  return true;
}

gfx::Image Copy(const gfx::Image& inImage) {
  return gfx::Image(inImage, Rect{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())}, true);
}

gfx::Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * image.GetBytesPerPixel());
  return image;
}

// Both forms along real guides, at the processing size and at odd sizes, in both guide layouts
// and over part of the rows, with the stage's call (source = value) and a separate source.
TEST(AffinitySmoothing, MatchesThePlainSweepsAlongRealGuides) {
  struct Case {
    std::string_view picture;
    int width, height;
    int32_t format;
    int first, end;
  };
  const Case cases[] = {{testing::data::kCoffee, 640, 480, gfx::PixelFormat_RGB, 0, 480},
                        {testing::data::kAstronaut, 333, 251, gfx::PixelFormat_BGRA, 0, 251},
                        {testing::data::kAstronaut, 127, 93, gfx::PixelFormat_RGB, 20, 71}};
  for (const Case& c : cases) {
    const auto guide = testing::LoadGuide(c.picture, c.width, c.height, c.format);
    if (!guide) GTEST_SKIP() << testing::MissingTestDataMessage(c.picture);
    Grid H, U;
    Affinities(*guide, H, U);
    const gfx::Image matte = MakeMatte(c.width, c.height, 29);
    const gfx::Image other = MakeMatte(c.width, c.height, 31);
    const Grid m = GridOf(matte), o = GridOf(other);

    gfx::Image value = Copy(matte);
    SmoothByAffinity(*guide, value, value, gfx::Image(), c.first, c.end, 0, false, true, 0);
    EXPECT_TRUE(Equal(value, TwoPass(m, m, true, H, U, c.first, c.end))) << "two-pass, source = value, " << c.width;

    value = Copy(matte);
    SmoothByAffinity(*guide, value, other, gfx::Image(), c.first, c.end, 0, false, true, 0);
    EXPECT_TRUE(Equal(value, TwoPass(m, o, false, H, U, c.first, c.end))) << "two-pass, separate source, " << c.width;

    value = Copy(matte);
    SmoothByAffinity(*guide, value, value, gfx::Image(), c.first, c.end, 0, false, false, 0);
    EXPECT_TRUE(Equal(value, OnePass(m, H, U, c.first, c.end))) << "one-pass, " << c.width;
  }
}

// Distances up to 4 tie fully, 5 gives 247, 35 gives 7, 36 and more nothing; column 0 has no left
// tie and row 0 ties to itself.
TEST(AffinitySmoothing, AffinityByDistance) {
  const struct {
    int distance, affinity;
  } cases[] = {{0, 255}, {4, 255}, {5, 247}, {20, 127}, {35, 7}, {36, 0}, {765, 0}};
  for (const auto& c : cases) {
    gfx::Image guide(2, 2, gfx::PixelFormat_RGB);
    guide.Clear();
    // (1, 0) differs from (0, 0) by the distance, spread over the channels; (1, 1) repeats (1, 0).
    const int parts[3] = {std::min(c.distance, 255), std::clamp(c.distance - 255, 0, 255), std::max(c.distance - 510, 0)};
    for (int i = 0; i < 3; ++i) guide.GetWritableRow(0)[3 + i] = guide.GetWritableRow(1)[3 + i] = uint8_t(parts[i]);
    gfx::Image h(2, 2, gfx::PixelFormat_UInt8), u(2, 2, gfx::PixelFormat_UInt8);
    CalcAffinityRGB(guide, h, u);
    EXPECT_EQ(h.GetRow(0)[1], c.affinity) << "distance " << c.distance;
    EXPECT_EQ(h.GetRow(0)[0], 0);
    EXPECT_EQ(u.GetRow(0)[1], 255);                    // row 0 against itself
    EXPECT_EQ(u.GetRow(1)[0], 255);                    // equal colours
    EXPECT_EQ(u.GetRow(1)[1], 255);
  }
}

TEST(AffinitySmoothing, UniformGuide) {
  const gfx::Image guide = Filled(23, 17, gfx::PixelFormat_BGRA, 90);
  const gfx::Image matte = MakeMatte(23, 17, 3);
  const gfx::Image source = MakeMatte(23, 17, 5);
  int maximum = 0, minimum = 255, sourceMaximum = 0, sourceMinimum = 255;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      maximum = std::max<int>(maximum, matte.GetRow(y)[x]);
      minimum = std::min<int>(minimum, matte.GetRow(y)[x]);
      sourceMaximum = std::max<int>(sourceMaximum, source.GetRow(y)[x]);
      sourceMinimum = std::min<int>(sourceMinimum, source.GetRow(y)[x]);
    }
  ASSERT_LT(minimum, maximum);
  // The stage's call: the maximum everywhere.
  gfx::Image value = Copy(matte);
  SmoothByAffinity(guide, value, value, gfx::Image(), 0, 17, 0, false, true, 0);
  EXPECT_TRUE(SamePixels(value, Filled(23, 17, gfx::PixelFormat_UInt8, uint8_t(maximum))));
  // A separate source: the mean of its maximum and minimum.
  value = Copy(matte);
  SmoothByAffinity(guide, value, source, gfx::Image(), 0, 17, 0, false, true, 0);
  EXPECT_TRUE(SamePixels(value, Filled(23, 17, gfx::PixelFormat_UInt8, uint8_t((sourceMaximum + sourceMinimum) >> 1))));
  // One pass: 255 from the raising phase, 0 from the lowering one.
  value = Copy(matte);
  SmoothByAffinity(guide, value, value, gfx::Image(), 0, 17, 0, false, false, 0);
  EXPECT_TRUE(SamePixels(value, Filled(23, 17, gfx::PixelFormat_UInt8, 127)));
}

// Rows 49 and 50 differ by 36 everywhere: above the edge the ramp value d(49) = 125 halved, below
// it (255 + d(50)) >> 1 with d(50) = 128.
TEST(AffinitySmoothing, OnePassStepEdge) {
  gfx::Image guide = Filled(31, 100, gfx::PixelFormat_RGB, 40);
  for (int y = 50; y < 100; ++y)
    for (int x = 0; x < 31; ++x) guide.GetWritableRow(y)[3 * x] = 76;
  gfx::Image value = MakeMatte(31, 100, 9);
  SmoothByAffinity(guide, value, value, gfx::Image(), 0, 100, 0, false, false, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 31; ++x) ASSERT_EQ(value.GetRow(y)[x], y < 50 ? 62 : 191) << x << "," << y;
}

// An empty range, or a value or source image of another size, leaves the value image untouched.
TEST(AffinitySmoothing, NothingToDo) {
  const gfx::Image guide = testing::RandomImage(20, 12, gfx::PixelFormat_RGB, 1);
  const gfx::Image matte = MakeMatte(20, 12, 2);
  for (const bool twoPass : {true, false}) {
    gfx::Image value = Copy(matte);
    SmoothByAffinity(guide, value, value, gfx::Image(), 5, 5, 0, false, twoPass, 0);
    EXPECT_TRUE(SamePixels(value, matte));
    gfx::Image small = MakeMatte(19, 12, 2);
    const gfx::Image smallBefore = Copy(small);
    SmoothByAffinity(guide, small, small, gfx::Image(), 0, 12, 0, false, twoPass, 0);
    EXPECT_TRUE(SamePixels(small, smallBefore));
  }
  gfx::Image value = Copy(matte);
  SmoothByAffinity(guide, value, MakeMatte(20, 11, 2), gfx::Image(), 0, 12, 0, false, true, 0);
  EXPECT_TRUE(SamePixels(value, matte));
}

}  // namespace
}  // namespace vek
